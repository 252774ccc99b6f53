# The tests' shared support runs the built zokps with its bundle, so every
# test is built after the program.
if(TARGET zoktestsupport AND TARGET zokps)
  add_dependencies(zoktestsupport zokps)
endif()

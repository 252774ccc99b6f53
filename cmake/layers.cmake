# The driver's folders as layers, one static library each, each linking only
# the layers below it:
#
#     platform < core < graphics, image < fonts < job < driver < host
#
# platform/ is the interface of the DOS, BIOS and machine services the driver
# asks for; dos_linux/ is their Linux implementation, a layer that only the
# driver's entry (driver/) and the host see. posix/ (temporary files, owned
# descriptors, reads and writes that survive signals) is seen by those three
# alone.
#
# A layer's sources see the folders of its own layer and of the layers below
# it, and nothing else: every layer compiles against a view of the source tree
# (a directory of links to the folders it may use), so an upward include is a
# build error, not a review comment.

set(ZOK_LAYER_VIEWS ${CMAKE_CURRENT_BINARY_DIR}/layers)

# zok_layer(NAME SOURCES... SEES folder... LINKS target...)
function(zok_layer name)
  cmake_parse_arguments(LAYER "" "" "SOURCES;SEES;LINKS" ${ARGN})
  set(view ${ZOK_LAYER_VIEWS}/${name})
  file(MAKE_DIRECTORY ${view})
  foreach(folder ${LAYER_SEES})
    get_filename_component(link_name ${folder} NAME)
    if(NOT EXISTS ${view}/${link_name})
      file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${folder} ${view}/${link_name} SYMBOLIC)
    endif()
  endforeach()
  add_library(zok_${name} STATIC ${LAYER_SOURCES})
  target_include_directories(zok_${name} PRIVATE ${view})
  if(LAYER_LINKS)
    target_link_libraries(zok_${name} PUBLIC ${LAYER_LINKS})
  endif()
  set_target_properties(zok_${name} PROPERTIES ZOK_LAYER_VIEW ${view})
endfunction()

file(GLOB ZOK_POSIX_SOURCES CONFIGURE_DEPENDS posix/*.cpp)
file(GLOB ZOK_DOS_LINUX_SOURCES CONFIGURE_DEPENDS dos_linux/*.cpp)
file(GLOB ZOK_CORE_SOURCES CONFIGURE_DEPENDS core/*.cpp)
file(GLOB ZOK_GRAPHICS_SOURCES CONFIGURE_DEPENDS graphics/*.cpp)
file(GLOB ZOK_IMAGE_SOURCES CONFIGURE_DEPENDS image/*.cpp)
file(GLOB ZOK_FONTS_SOURCES CONFIGURE_DEPENDS fonts/*.cpp)
file(GLOB ZOK_JOB_SOURCES CONFIGURE_DEPENDS job/*.cpp)
file(GLOB ZOK_DRIVER_SOURCES CONFIGURE_DEPENDS driver/*.cpp)
file(GLOB_RECURSE ZOK_HOST_SOURCES CONFIGURE_DEPENDS host/*.cpp)
list(FILTER ZOK_HOST_SOURCES EXCLUDE REGEX ".*/zokps_main\\.cpp$")

# The interface is headers only: an interface library that shows its folder.
add_library(zok_platform INTERFACE)
zok_layer(posix SOURCES ${ZOK_POSIX_SOURCES} SEES posix)
zok_layer(dos_linux SOURCES ${ZOK_DOS_LINUX_SOURCES} SEES platform posix dos_linux LINKS zok_posix)
zok_layer(core SOURCES ${ZOK_CORE_SOURCES} SEES platform core LINKS zok_platform)
zok_layer(graphics SOURCES ${ZOK_GRAPHICS_SOURCES} SEES platform core graphics LINKS zok_core)
zok_layer(image SOURCES ${ZOK_IMAGE_SOURCES} SEES platform core image LINKS zok_core)
zok_layer(fonts SOURCES ${ZOK_FONTS_SOURCES} SEES platform core graphics fonts LINKS zok_graphics)
zok_layer(job SOURCES ${ZOK_JOB_SOURCES} SEES platform core graphics image fonts job LINKS zok_fonts zok_image)
zok_layer(driver SOURCES ${ZOK_DRIVER_SOURCES}
          SEES platform posix dos_linux core graphics image fonts job driver include/zok LINKS zok_job zok_dos_linux)
# The host reaches the driver through its C header and driver/ only; the
# Linux services (drives, ports) are its own.
zok_layer(host SOURCES ${ZOK_HOST_SOURCES} SEES platform posix dos_linux driver include/zok host LINKS zok_driver)
# The first pass checks the blocks of a large script on several threads.
find_package(Threads REQUIRED)
target_link_libraries(zok_host PUBLIC Threads::Threads)

# The simulated platform stands in for DOS in the tests: not part of the
# product.
add_library(zok_sim_platform STATIC platform/sim_platform.cpp)
file(MAKE_DIRECTORY ${ZOK_LAYER_VIEWS}/sim_platform)
if(NOT EXISTS ${ZOK_LAYER_VIEWS}/sim_platform/platform)
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/platform ${ZOK_LAYER_VIEWS}/sim_platform/platform SYMBOLIC)
endif()
target_include_directories(zok_sim_platform PRIVATE ${ZOK_LAYER_VIEWS}/sim_platform)

# Tests, fuzz targets and benchmarks look inside every layer.
add_library(zok_internals INTERFACE)
target_include_directories(zok_internals INTERFACE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(zok_internals INTERFACE zok_host zok_sim_platform)

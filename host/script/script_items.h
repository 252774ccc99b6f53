// The items of a script as the player takes them: one at a time from a
// source, which may be a list in memory, a checked script spooled to a file or
// the records of a metafile. An item lives until the source's next call.
#pragma once

#include <cstddef>
#include <vector>

#include "host/script/call_script.h"

namespace zok::host {

// One item: exactly one of the two is set.
struct ScriptItemView {
    const ScriptCall* call = nullptr;
    const HomeDirective* home = nullptr;
};

class ScriptItemSource {
public:
    virtual ~ScriptItemSource() = default;
    // The next item, false at the end.
    virtual bool next(ScriptItemView& item) = 0;
    // Back to the first item, for a reader that goes through the items twice.
    virtual void rewind() = 0;
};

// The items of a list held in memory.
class ScriptItemList final : public ScriptItemSource {
public:
    explicit ScriptItemList(const std::vector<ScriptItem>& items) : items_(items) {}

    bool next(ScriptItemView& item) override;
    void rewind() override { next_ = 0; }

private:
    const std::vector<ScriptItem>& items_;
    std::size_t next_ = 0;
};

}  // namespace zok::host

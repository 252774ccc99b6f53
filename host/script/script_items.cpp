/*
 * Walks a list held in memory, pointing the view at each item; the pointer of the other kind
 * becomes null.
 */
#include "host/script/script_items.h"

#include <variant>

namespace zok::host {

bool ScriptItemList::next(ScriptItemView& item) {
    if (next_ >= items_.size()) return false;
    const ScriptItem& held = items_[next_++];
    item.call = std::get_if<ScriptCall>(&held);
    item.home = std::get_if<HomeDirective>(&held);
    return true;
}

}  // namespace zok::host

/*
 * Saves a deletion's bytes with the collapsed pastes wholly inside it, and later inserts both at
 * the cursor.
 */
#include "input/document/yank.h"

namespace input {

void keep_killed(YankSlot& slot, const TextChange& kill, const CollapsedPastes& before) {
  if (kill.removed.empty()) return;
  const std::size_t a = kill.at;
  const std::size_t b = a + kill.removed_size();
  slot.text = kill.removed;
  slot.pastes.clear();
  for (const CollapsedPaste& r : before) {
    // a clipboard read's placeholder stands for nothing once it is deleted
    if (r.start >= a && r.end() <= b && !r.loading) {
      // Made relative to the killed text: a paste at 14 in a kill at 10 is kept at 4.
      slot.pastes.push_back(CollapsedPaste{r.start - a, r.length, r.label});
    }
  }
}

bool yank(Document& doc, const YankSlot& slot) {
  if (slot.text.empty()) return false;
  // Taken before the insertion moves the cursor; the kept starts count from here.
  const std::size_t at = doc.cursor;
  insert_at_cursor(doc, slot.text);
  for (const CollapsedPaste& r : slot.pastes) add_collapsed_paste(doc, at + r.start, r.length, r.label);
  return true;
}

}  // namespace input

// Landing a pasted text in the document: a clipboard text in place of its
// placeholder, or the terminal's paste at the cursor.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "input/document/document.h"

namespace input {

// pastes longer than this are shown collapsed under a label
inline constexpr std::size_t collapse_threshold = 120;

// the typed command that pastes the clipboard
inline constexpr std::string_view clip_command = "/clip";

// true when the bytes just before the cursor spell clip_command, stand at the
// start of the text or after a blank, and none of them belongs to a collapsed
// paste (a placeholder there would overlap it)
bool clip_command_before_cursor(const Document& doc);

// CR LF and lone CR become LF, in place
void normalize_line_ends(std::string& text);

// Looks at a pasted text as its bytes arrive, in pieces cut anywhere, so
// that a clean one lands without another pass over it.
class PasteCheck {
 public:
  void add(std::string_view piece);  // the next bytes
  // every byte so far is well-formed UTF-8, with no sequence left open at
  // the end, and none is a CR: the text lands as it is
  bool clean() const { return !dirty_ && open_size_ == 0; }

 private:
  char open_[4] = {};  // a sequence the last piece cut short
  std::size_t open_size_ = 0;
  bool dirty_ = false;
};

// Covers the placeholder bytes [start, start + length) with the loading
// collapsed paste that stands for the clipboard read: from then on it is
// where the text lands (it moves with the edits around it), and a placeholder
// deleted with it drops the read. False, covering nothing, when the bytes
// overlap another collapsed paste.
bool mark_placeholder(Document& doc, std::size_t start, std::size_t length);

// Replaces the placeholder bytes [start, start + length) (clamped to the text)
// with the pasted text: what is not UTF-8 made U+FFFD, line ends normalised, the first loading collapsed
// paste removed, the cursor and the other collapsed pastes shifted, and a labelled collapsed paste
// added over the text when it is longer than collapse_threshold.
// `clean`: a PasteCheck found the text clean, so it is taken as it is.
void land_paste(Document& doc, std::size_t start, std::size_t length, std::string pasted, bool clean = false);

// A clipboard read over the document; reading is the run's, these steps are
// the same wherever a read is simulated.
// starts one over the placeholder bytes [start, start + length): false, and
// no read, when they overlap a collapsed paste
bool start_clipboard_read(Document& doc, std::size_t start, std::size_t length);
// true while the read's placeholder stands; deleted with its bytes, the read
// is to be dropped: whatever stands there now is the user's text
bool clipboard_read_wanted(const Document& doc);
// How a read ended, and where the text changed from (its placeholder's start).
enum class ReadEnd { Landed, Failed, Gone };
struct ReadLanding {
  ReadEnd end = ReadEnd::Gone;
  std::size_t at = 0;
};
// Ends the read with its text: it lands in place of the placeholder (as
// land_paste, `clean` alike). None (the read failed): the placeholder bytes
// stay as typed text. Gone, changing nothing, when the placeholder was
// deleted meanwhile.
ReadLanding finish_clipboard_read(Document& doc, std::optional<std::string> text, bool clean = false);

// The host's name for an image the clipboard held: the label that stands
// for it in the text (its storage is the host's).
using ImageLabeler = std::function<std::string(std::string_view data, std::string_view mime)>;

// Ends the read with the label the host gave for what the clipboard held:
// the label's bytes replace the placeholder (as land_paste) and are one
// collapsed paste shown as the label itself, on one row (a line end or
// another control character in it shown as paste_label shows them). An
// empty label lands as an empty text. Gone, changing nothing, when the
// placeholder was deleted meanwhile.
ReadLanding finish_clipboard_read_as_label(Document& doc, std::string label);

// Inserts text the terminal pasted at the cursor, as a landing clipboard
// text would be (line ends, label); a clipboard read in flight keeps its
// placeholder.
void insert_paste(Document& doc, std::string pasted);

}  // namespace input

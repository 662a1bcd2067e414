/*
 * Hands the document's text to another program through a temporary file and takes the saved result
 * back. The editor is chosen and the file created before step_out runs, so a failure there returns
 * with neither callback called; after step_out, come_back runs whether the editor returns or
 * throws. The document is changed only after a zero exit status and a successful read.
 */
#include "input/run/external_editor.h"

#include <cstdlib>
#include <utility>

#include "input/terminal/child_process.h"
#include "input/text/text_units.h"
#include "platform/posix.h"

namespace input {

std::optional<std::string> choose_editor(const char* visual, const char* editor,
                                         const std::function<bool(std::string_view)>& on_path) {
  if (visual != nullptr && *visual != '\0') return std::string(visual);
  if (editor != nullptr && *editor != '\0') return std::string(editor);
  for (const char* name : {"editor", "vi", "nano"}) {
    if (on_path(name)) return std::string(name);
  }
  return std::nullopt;
}

std::string file_content(std::string_view text) {
  std::string content(text);
  content += '\n';
  return content;
}

std::string text_from_file(std::string content) {
  // CR LF is tested first, since dropping only the LF would leave a stray CR. At most one line end
  // goes: "a\n\n" comes back as "a\n".
  if (content.ends_with("\r\n")) {
    content.resize(content.size() - 2);
  } else if (content.ends_with('\n')) {
    content.pop_back();
  }
  // an editor that saved in another encoding: the text stays UTF-8
  replace_invalid_utf8(content);
  return content;
}

bool edit_in_external_editor(Document& doc, int input_fd, int output_fd,
                             const std::function<void()>& step_out, const std::function<void()>& come_back) {
  const auto command = choose_editor(std::getenv("VISUAL"), std::getenv("EDITOR"), platform::command_exists);
  if (!command) return false;
  const std::string written = file_content(doc.text);
  TempFile file(written);
  if (!file.created()) return false;

  step_out();
  int status = -1;
  try {
    status = run_on_file(*command, file.path(), input_fd, output_fd);
  } catch (...) {
    come_back();
    throw;
  }
  come_back();

  if (status != 0) return false;
  auto content = file.read();
  // Compared with the added line feed included, so a file saved without it counts as changed and
  // the pastes are cleared.
  if (!content) return false;
  // unchanged: the pastes stay collapsed
  if (*content != written) {
    replace_text(doc, text_from_file(std::move(*content)));
    doc.pastes.clear();
  }
  doc.cursor = doc.text.size();
  return true;
}

}  // namespace input

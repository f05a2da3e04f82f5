/*
 * Maps the page's window requests to an enum, builds the JSON texts that answer them and reduces a
 * suggested file name to a plain one, without touching a toolkit or keeping state.
 */
#include "shell/core/window_ops.hpp"

#include "shell/core/script_escape.hpp"

namespace kelvora::shell {

WindowOp window_op_from_name(std::string_view op) {
  if (op == "minimize") return WindowOp::Minimize;
  if (op == "toggleMaximize") return WindowOp::ToggleMaximize;
  if (op == "close") return WindowOp::Close;
  if (op == "startDrag") return WindowOp::StartDrag;
  if (op == "saveDialog") return WindowOp::SaveDialog;
  return WindowOp::Unknown;
}

std::string unknown_window_op_error() {
  return quote_js_string("unknown window operation");
}

std::string save_dialog_answer(const std::optional<std::string>& chosenPath) {
  return chosenPath ? quote_js_string(*chosenPath) : std::string(kWindowOpDone);
}

std::string safe_default_file_name(std::string_view requested) {
  std::size_t slash = requested.find_last_of("/\\");
  // "a/b\c.csv" splits at the backslash and leaves "c.csv"; a name ending in a separator leaves
  // nothing and gets the fallback below.
  std::string_view base = slash == std::string_view::npos ? requested : requested.substr(slash + 1);
  std::string out;
  for (char c : base) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) continue;
    out += c;
  }
  if (out.size() > 255) {
    out.resize(255);
    // Do not leave half a UTF-8 sequence at the end.
    while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
    // The lead byte must go too: 254 ASCII bytes and a three-byte character are cut to 255, then
    // end up as 254.
    if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
  }
  if (out.empty() || out == "." || out == "..") return "kelvora.csv";
  return out;
}

}  // namespace kelvora::shell

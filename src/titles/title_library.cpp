#include "titles/title_library.hpp"

namespace kelvora {

const TitleLibraryFile& title_library() {
  // Magic static: the first caller parses, concurrent callers wait for it.
  static const TitleLibraryFile library =
      parse_title_library_or_stop(embedded_title_library_text());
  return library;
}

TitleLibraryFile load_title_library() {
  return title_library();
}

}  // namespace kelvora

/*
 * Reads the title library JSON into a TitleLibraryFile and writes one back out through JsonWriter.
 * Parsing runs from the root down: parse_title_library hands the document to read_library, which
 * hands each array element to the matching read_json overload. The "_or_stop" form wraps that and
 * aborts instead of returning the error. The readers and write_json spell the member names
 * separately, so a new field has to be added on both sides.
 */
#include <cstdio>
#include <cstdlib>

#include "titles/title_library.hpp"

namespace kelvora {

namespace {

void read_json(json::ValueReader& v, TitleCategoryDef& c) {
  v.object([&](json::ObjectReader& o) {
    o.required("id", c.id);
    o.required("label", c.label);
    o.required("accent", c.accent);
  });
}

void read_json(json::ValueReader& v, TitleDef& t) {
  v.object([&](json::ObjectReader& o) {
    o.required("id", t.id);
    o.required("category", t.category);
    o.required("name", t.name);
    o.required("description", t.description);
    o.required("tier", t.tier);
  });
}

void read_library(json::ValueReader& v, TitleLibraryFile& lib) {
  v.object([&](json::ObjectReader& o) {
    o.required("version", lib.version);
    o.field("categories", true, [&](json::ValueReader& a) {
      lib.categories.clear();
      a.array([&](json::ValueReader& e) {
        // The element is appended first and filled in place; the reference from back() is used
        // only until the next append, which may move the vector's storage.
        lib.categories.emplace_back();
        read_json(e, lib.categories.back());
      });
    });
    o.field("titles", true, [&](json::ValueReader& a) {
      lib.titles.clear();
      a.array([&](json::ValueReader& e) {
        lib.titles.emplace_back();
        read_json(e, lib.titles.back());
      });
    });
  });
}

}  // namespace

std::expected<TitleLibraryFile, json::ReadError> parse_title_library(std::string_view text) {
  TitleLibraryFile lib;
  auto r = json::read_document(text, [&](json::ValueReader& v) { read_library(v, lib); });
  // A failed read can leave lib partly filled; it is dropped here, so the caller gets either a
  // whole library or the error.
  if (!r) return std::unexpected(std::move(r.error()));
  return lib;
}

TitleLibraryFile parse_title_library_or_stop(std::string_view text) {
  auto lib = parse_title_library(text);
  if (!lib) {
    // Only a defective build gets here: the file is compiled in and checked when building.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(kInvalidTitleLibraryMessage.size()),
                 kInvalidTitleLibraryMessage.data());
    std::abort();
  }
  return std::move(*lib);
}

// Both arrays go out in vector order, so writing keeps the display order.
void write_json(JsonWriter& w, const TitleLibraryFile& library) {
  w.begin_object();
  w.member("version", library.version);
  w.key("categories");
  w.begin_array();
  for (const auto& c : library.categories) {
    w.begin_object();
    w.member("id", c.id);
    w.member("label", c.label);
    w.member("accent", c.accent);
    w.end_object();
  }
  w.end_array();
  w.key("titles");
  w.begin_array();
  for (const auto& t : library.titles) {
    w.begin_object();
    w.member("id", t.id);
    w.member("category", t.category);
    w.member("name", t.name);
    w.member("description", t.description);
    w.member("tier", t.tier);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

}  // namespace kelvora

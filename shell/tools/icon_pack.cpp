// Build tool: packs PNG pictures into the bundle formats that need a container.
//   kelvora-iconpack ico  <out.ico>  <png>...
//   kelvora-iconpack icns <out.icns> <png>...
// Both formats accept PNG-compressed entries, so the pictures go in unchanged.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Holds the whole file, header included, because the containers embed it unchanged.
struct Png {
  std::string data;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Reads four bytes, most significant first: 00 00 01 00 gives 256. The unsigned char casts stop
// bytes from 0x80 up being sign-extended. The caller must make sure that at + 3 is inside the
// string.
std::uint32_t be32(const std::string& s, std::size_t at) {
  return (std::uint32_t{static_cast<unsigned char>(s[at])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(s[at + 1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(s[at + 2])} << 8) |
         std::uint32_t{static_cast<unsigned char>(s[at + 3])};
}

// Checks only the header: 8 signature bytes, a 4-byte chunk length, "IHDR" at 12, width at 16 and
// height at 20, hence the 24-byte minimum. A file that cannot be opened yields empty data and
// fails that same test.
bool load_png(const char* path, Png& png) {
  std::ifstream in(path, std::ios::binary);
  png.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  static const std::string kSignature("\x89PNG\r\n\x1a\n", 8);
  if (png.data.size() < 24 || png.data.compare(0, 8, kSignature) != 0 ||
      png.data.compare(12, 4, "IHDR") != 0) {
    return false;
  }
  png.width = be32(png.data, 16);
  png.height = be32(png.data, 20);
  return png.width == png.height && png.width > 0;
}

void put_le16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put_le32(std::string& out, std::uint32_t v) {
  put_le16(out, v & 0xFFFF);
  put_le16(out, v >> 16);
}
void put_be32(std::string& out, std::uint32_t v) {
  out += static_cast<char>((v >> 24) & 0xFF);
  out += static_cast<char>((v >> 16) & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
  out += static_cast<char>(v & 0xFF);
}

std::string make_ico(const std::vector<Png>& pngs) {
  std::string out;
  put_le16(out, 0);
  put_le16(out, 1);  // icon
  put_le16(out, static_cast<std::uint32_t>(pngs.size()));
  // Picture data begins after the 6-byte header and one 16-byte entry per picture. With two
  // pictures of 1000 and 3000 bytes, the offsets are 6 + 32 = 38 and 1038.
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(pngs.size());
  for (const Png& p : pngs) {
    out += static_cast<char>(p.width >= 256 ? 0 : p.width);  // 0 means 256
    out += static_cast<char>(p.height >= 256 ? 0 : p.height);
    out += '\0';  // palette size
    out += '\0';
    put_le16(out, 1);   // planes
    put_le16(out, 32);  // bits per pixel
    put_le32(out, static_cast<std::uint32_t>(p.data.size()));
    put_le32(out, offset);
    offset += static_cast<std::uint32_t>(p.data.size());
  }
  // Must follow the same order as the entries above, since their offsets were summed in that
  // order.
  for (const Png& p : pngs) out += p.data;
  return out;
}

// Width alone picks the type because load_png accepts only square pictures. Null means the size
// has no slot here.
const char* icns_type(std::uint32_t size) {
  switch (size) {
    case 16:
      return "icp4";
    case 32:
      return "icp5";
    case 64:
      return "icp6";
    case 128:
      return "ic07";
    case 256:
      return "ic08";
    case 512:
      return "ic09";
    case 1024:
      return "ic10";
    default:
      return nullptr;
  }
}

// Leaves out untouched on failure, as the body is built separately first.
bool make_icns(const std::vector<Png>& pngs, std::string& out) {
  std::string body;
  for (const Png& p : pngs) {
    const char* type = icns_type(p.width);
    if (!type) {
      std::cerr << "kelvora-iconpack: no icns slot for " << p.width << " px\n";
      return false;
    }
    body += type;
    // Lengths count their own 8 bytes of type and length: 1000 bytes of PNG are stored as 1008,
    // and a file with just that entry as 1016.
    put_be32(body, static_cast<std::uint32_t>(p.data.size() + 8));
    body += p.data;
  }
  out = "icns";
  put_be32(out, static_cast<std::uint32_t>(body.size() + 8));
  out += body;
  return true;
}

}  // namespace

// Exits with 2 for wrong usage or an unknown kind, and with 1 for a rejected picture or an output
// error.
int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: kelvora-iconpack ico|icns <out> <png>...\n";
    return 2;
  }
  std::string kind = argv[1];
  std::vector<Png> pngs;
  for (int i = 3; i < argc; ++i) {
    Png p;
    if (!load_png(argv[i], p)) {
      std::cerr << "kelvora-iconpack: not a square PNG: " << argv[i] << "\n";
      return 1;
    }
    pngs.push_back(std::move(p));
  }
  std::string out;
  if (kind == "ico") {
    out = make_ico(pngs);
  } else if (kind == "icns") {
    if (!make_icns(pngs, out)) return 1;
  } else {
    std::cerr << "kelvora-iconpack: unknown kind " << kind << "\n";
    return 2;
  }
  // Opened only after the container is complete in memory, so a rejected picture or size leaves an
  // existing output file as it was.
  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file << out;
  return file ? 0 : 1;
}

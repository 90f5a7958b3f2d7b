// Draws the download page's fixed "qrcode" picture: the download address as a QR code,
// black on white, written as a PNG. Run by the build when the address changes.
//   make_qrcode_picture <address> <side in pixels> <out.png>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/media/png_codec.h"
#include "platform/media/qr_code.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: make_qrcode_picture <address> <side in pixels> <out.png>\n";
    return 2;
  }
  const int side = std::atoi(argv[2]);
  std::string error;
  auto picture = platform::QRCodeWriter::encode(argv[1], platform::QRCodeWriter::Level::M, 2, side, &error);
  if (!picture) {
    std::cerr << "make_qrcode_picture: " << error << "\n";
    return 1;
  }
  if (!platform::png::writeFile(*picture, argv[3], &error)) {
    std::cerr << "make_qrcode_picture: " << error << "\n";
    return 1;
  }
  return 0;
}

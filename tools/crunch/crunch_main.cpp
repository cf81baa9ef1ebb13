// crunch SCREEN OUTPUT.cpp NAME: turns a readable screen source into crunched screen data,
// written as a C++ source that defines NAME and NAMELength.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/crunch/crunch_encoder.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: crunch SCREEN OUTPUT.cpp NAME\n";
    return 2;
  }
  const std::string input = argv[1], output = argv[2], name = argv[3];
  std::ifstream in(input, std::ios::binary);
  if (!in) {
    std::cerr << input << ": cannot be read\n";
    return 1;
  }
  std::ostringstream source;
  source << in.rdbuf();
  std::vector<crunch::Row> rows;
  std::string error;
  if (!crunch::parseScreen(source.str(), rows, error)) {
    std::cerr << input << ": " << error << "\n";
    return 1;
  }
  std::vector<uint8_t> data = crunch::encode(rows);
  if (data.empty() || data.size() > 65535) {
    std::cerr << input << ": the crunched screen must hold 1 to 65535 bytes, not " << data.size() << "\n";
    return 1;
  }
  // Written beside the target and renamed, so a failed run leaves no half-written source.
  const std::string temporary = output + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << crunch::generatedSource(data, name, input.substr(input.find_last_of('/') + 1));
    if (!out.flush()) {
      std::cerr << temporary << ": cannot be written\n";
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), output.c_str()) != 0) {
    std::cerr << output << ": cannot be written\n";
    return 1;
  }
  return 0;
}

// Writes one value into a settings file the way both programs do (locked, by a
// temporary file renamed over the old one), so that the deployment test can try
// the installed folder's owner, group and modes as different users.
#include <cstdio>

#include <QString>

#include "ProfileFile.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s FILE SECTION KEY VALUE\n", argv[0]);
    return 2;
  }
  const zetrin::Status status =
      zetrin::WriteProfileString(QString::fromLocal8Bit(argv[1]), QString::fromUtf8(argv[2]),
                                 QString::fromUtf8(argv[3]), QString::fromUtf8(argv[4]));
  if (!status) {
    std::fprintf(stderr, "%s\n", status.error.toUtf8().constData());
    return 1;
  }
  return 0;
}

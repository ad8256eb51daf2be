#pragma once

// Access to "Zetrin設定.ini" with the Windows profile-file rules that stored files
// rely on, plus what the Windows functions lacked: atomic replacement, a lock
// between the two programs, and no cut inside a double-byte character.
//
// Reading rules (as Windows does them):
//  - a missing file, section or key reads as empty;
//  - section and key names match without regard to ASCII case;
//  - spaces and tabs around section names, key names and values are ignored,
//    and one pair of double quotes around a value is dropped;
//  - a value is everything after the first "=";
//  - the first of duplicate sections or keys wins, for reading and writing;
//  - a value read is cut to its first 254 bytes (CP932), never inside a
//    double-byte character.
// Writing rules:
//  - a new key goes to the end of its section, a new section to the end of the file;
//  - lines that are not understood, and lines not changed, keep their bytes;
//  - the file is CP932 with CRLF line ends;
//  - every write takes an advisory lock, re-reads the file as it is on disk,
//    applies its change and replaces the file atomically (temporary file in the
//    same folder, flush, rename, permissions kept).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "Status.h"

namespace zetrin {

inline constexpr int kProfileValueMaxBytes = 254;

// One parsed image of a profile file. Cheap to query many times: a load of all
// settings reads the file once and asks this image for every key.
class ProfileImage {
 public:
  ProfileImage();
  ~ProfileImage();
  ProfileImage(const ProfileImage&);
  ProfileImage& operator=(const ProfileImage&);
  ProfileImage(ProfileImage&&) noexcept;
  ProfileImage& operator=(ProfileImage&&) noexcept;

  // A missing or unreadable file gives an empty image.
  static ProfileImage ReadFile(const QString& path);
  static ProfileImage FromBytes(const QByteArray& cp932_bytes);

  // The value of section/key, cut at 254 bytes; empty when missing.
  QString Value(const QString& section, const QString& key) const;
  // Every key=value line of the section (all of it, without a size cut),
  // each as "key=value" with the key and value as Value() would give them.
  // Empty when the section is missing.
  QStringList SectionLines(const QString& section) const;
  bool HasSection(const QString& section) const;

  // Changes to the image; Bytes() then gives the file's new content.
  void SetValue(const QString& section, const QString& key, const QString& value);
  void DeleteKey(const QString& section, const QString& key);
  void DeleteSection(const QString& section);
  // Replaces everything the section holds by the given "key=value" lines, in order.
  void ReplaceSection(const QString& section, const QStringList& lines);

  QByteArray Bytes() const;

 private:
  struct Data;
  std::unique_ptr<Data> d_;
};

// A list of changes applied to the file as one atomic replacement under the lock:
// a whole page of the editor lands whole or not at all.
class ProfileBatch {
 public:
  ProfileBatch& SetValue(const QString& section, const QString& key, const QString& value);
  ProfileBatch& DeleteKey(const QString& section, const QString& key);
  ProfileBatch& DeleteSection(const QString& section);
  ProfileBatch& ReplaceSection(const QString& section, const QStringList& lines);
  bool IsEmpty() const { return edits_.empty(); }

  // Locks, re-reads the file as it is on disk, applies the changes in order and
  // replaces the file. Creates the file when it is missing. On failure the file
  // keeps its old content.
  Status ApplyTo(const QString& path) const;

 private:
  struct Edit {
    enum class Kind { kSet, kDeleteKey, kDeleteSection, kReplaceSection } kind;
    QString section;
    QString key;
    QString value;
    QStringList lines;
  };
  std::vector<Edit> edits_;
};

// The single operations, each one locked re-read and atomic replacement.
QString ReadProfileString(const QString& path, const QString& section, const QString& key);
QStringList ReadProfileSection(const QString& path, const QString& section);
Status WriteProfileString(const QString& path, const QString& section, const QString& key,
                          const QString& value);
Status DeleteProfileKey(const QString& path, const QString& section, const QString& key);
Status DeleteProfileSection(const QString& path, const QString& section);
Status WriteProfileSection(const QString& path, const QString& section, const QStringList& lines);

// CP932 <-> UTF-8 (iconv). Bytes that do not convert become U+FFFD on decode;
// characters without a CP932 form become "?" on encode.
QString DecodeCp932(const QByteArray& bytes);
QByteArray EncodeCp932(const QString& text);

}  // namespace zetrin

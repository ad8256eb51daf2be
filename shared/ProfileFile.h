#pragma once

// Access to "Zetrin設定.ini" with the Windows profile-file rules that stored files
// rely on, plus what the Windows functions lacked: atomic replacement, a lock
// between the two programs, and no cut inside a double-byte character.
//
// Reading rules (as Windows does them):
//  - a missing file, section or key reads as empty;
//  - section and key names match without regard to ASCII case;
//  - spaces and tabs around section names, key names and values are ignored,
//    and one pair of double or single quotes around a value is dropped;
//  - a value is everything after the first "=";
//  - the first of duplicate sections or keys wins, for reading and writing a
//    value; deleting or replacing a section reaches every section of the name;
//  - a value read is cut to its first 254 bytes (CP932), never inside a
//    double-byte character.
// Writing rules:
//  - a new key goes right after the last key line of its section (right after
//    the header when it has none), so blank lines and comments at the section's
//    end stay in front of the next header; a new section goes to the end of the
//    file, without a blank line before it;
//  - lines that are not understood, and lines not changed, keep their bytes,
//    line ends included: a file with LF or mixed line ends keeps them; lines that
//    are written or added get CRLF;
//  - a changed value keeps the key as the file spells it, up to the "=";
//  - a value is written whole; the 254-byte cut applies when it is read;
//  - the file is CP932 (iconv's mapping, "?" for characters without a form);
//  - every write takes an advisory lock (flock on the file's folder), re-reads
//    the file as it is on disk, applies its change and replaces the file
//    atomically (".<name>.tmp" in the same folder, fsync, rename, permissions
//    and, where allowed, owner kept). A write that changes nothing leaves the
//    file alone. On failure the old file stays and the Status says what failed;
//  - where the folder refuses new files (no write permission for this user, as
//    in an office share set up for Windows) but the file itself may be written,
//    and where the file has more than one name (a hard link, which a replacement
//    would leave with the old content), the file is rewritten in place under the
//    same lock: the growth claimed and synced first, so that a full disk fails
//    with the old content whole, then written, cut to length and synced, and the
//    old content written back if that fails. That costs the atomicity: a crash
//    or power cut in the middle of that write can leave a damaged file, which a
//    replacement never does, and a reader at that moment may see a mix;
//  - a batch refuses, before it touches the file, a value or line that CP932
//    cannot hold as it is (see FirstUnstorable), rather than storing "?".
//
// Lines, as read:
//  - "[name]" (blanks allowed around and inside the brackets; text after "]" is
//    ignored) starts a section; a "[" line without "]" is not understood;
//  - a line whose first non-blank character is ";" is a comment;
//  - "key=value" with a non-empty key is a key line; "=value", lines without
//    "=" and key lines before the first header are not understood;
//  - CRLF and LF end lines; a lone CR is part of the line.
//
// Bytes that files from elsewhere carry (see ProfileSource):
//  - a leading UTF-8 byte-order mark (EF BB BF) is not part of the first line.
//    Windows' own profile functions take it for part of the first section name;
//    Wine's skip it and read the file as UTF-8. Ours skip it and never write it:
//    the file they write is CP932, which the mark would misname;
//  - a file that is well-formed UTF-8 with characters beyond ASCII (a hand edit
//    on Linux) is read as UTF-8 and held as CP932, so the first write that
//    changes something writes the whole file in CP932;
//  - 0x1A bytes at the very end (the DOS end-of-file mark) end the file: they
//    belong to no line, and a write keeps them at the end.
//
// Names that cannot stand in the file as themselves (a section with "]", a key
// that is empty, holds "=", or starts with ";" or "["; line breaks in either)
// are not written: the image ignores such an edit, and ProfileBatch::ApplyTo
// fails before it touches the file. Line breaks and NULs inside values and
// section lines become spaces.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "Status.h"

namespace zetrin {

inline constexpr int kProfileValueMaxBytes = 254;

// How the file as read differs from what the programs write.
struct ProfileSource {
  bool byte_order_mark = false;   // began with EF BB BF, which a write drops
  bool utf8 = false;              // was UTF-8 text; a write turns it into CP932
  bool end_of_file_mark = false;  // ended with 0x1A
  // For a UTF-8 file, the lines (from 1) with a character that CP932 cannot
  // hold: the image holds "?" for it, and a write would store that.
  std::vector<int> unstorable_lines;
  // Whether a write that changes anything rewrites bytes it did not change.
  bool RewritesFile() const { return byte_order_mark || utf8; }
};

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
  // The same, and says why the image is empty when the file is missing, is not a
  // plain file or could not be read, for a reader that must not take that for a
  // file with nothing set.
  static ProfileImage ReadFile(const QString& path, Status* why);
  static ProfileImage FromBytes(const QByteArray& cp932_bytes);

  // The value of section/key, cut at 254 bytes; empty when missing.
  QString Value(const QString& section, const QString& key) const;
  // Every key=value line of the section (all of it, without a size cut),
  // each as "key=value" with the key and value as Value() would give them, and
  // every other line that is neither blank nor a comment, trimmed, as it stands.
  // Empty when the section is missing.
  QStringList SectionLines(const QString& section) const;
  bool HasSection(const QString& section) const;

  const ProfileSource& Source() const;
  // For an image read as CP932: its lines (from 1) that hold UTF-8 text, as in
  // a file that a Linux tool added to. Such a line reads as garbled characters.
  std::vector<int> Utf8Lines() const;

  // Changes to the image; Bytes() then gives the file's new content.
  void SetValue(const QString& section, const QString& key, const QString& value);
  void DeleteKey(const QString& section, const QString& key);
  void DeleteSection(const QString& section);
  // Replaces everything the section holds (but blank lines at its end) by the
  // given "key=value" lines, in order, keeping the header where it is; a missing
  // section is added at the end. Lines that would read as a header are left out.
  void ReplaceSection(const QString& section, const QStringList& lines);

  QByteArray Bytes() const;

 private:
  // Removes every section named folded but the one at index keep (0: all).
  void DropSectionsAfter(const QByteArray& folded, qsizetype keep);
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
  // An edit worked out from the file as it stands under the lock, for changes
  // that must merge with what another program wrote meanwhile.
  ProfileBatch& Update(std::function<void(ProfileImage&)> edit);
  bool IsEmpty() const { return edits_.empty(); }

  // Locks, re-reads the file as it is on disk, applies the changes in order and
  // replaces the file. Creates the file when it is missing. On failure the file
  // keeps its old content.
  Status ApplyTo(const QString& path) const;

 private:
  struct Edit {
    enum class Kind { kSet, kDeleteKey, kDeleteSection, kReplaceSection, kUpdate } kind;
    QString section;
    QString key;
    QString value;
    QStringList lines;
    std::function<void(ProfileImage&)> update;
  };
  std::vector<Edit> edits_;
};

// Locks, re-reads the file as it is on disk, hands the image to edit and
// replaces the file when edit changed it: for changes worked out from what the
// file holds at that moment (another program may have written it meanwhile).
// Creates the file when it is missing and edit gave it content.
Status ModifyProfile(const QString& path, const std::function<void(ProfileImage&)>& edit);

// The single operations, each one locked re-read and atomic replacement.
QString ReadProfileString(const QString& path, const QString& section, const QString& key);
QStringList ReadProfileSection(const QString& path, const QString& section);
Status WriteProfileString(const QString& path, const QString& section, const QString& key,
                          const QString& value);
Status DeleteProfileKey(const QString& path, const QString& section, const QString& key);
Status DeleteProfileSection(const QString& path, const QString& section);
Status WriteProfileSection(const QString& path, const QString& section, const QStringList& lines);

// What the programs tell of a file they read: one written in UTF-8 (written
// back whole in CP932 at the first save), one with a character CP932 lacks (no
// save can keep it), lines of UTF-8 in a CP932 file (read garbled). Empty when
// the file is as the programs write it, but for a byte-order mark or an
// end-of-file byte, which cost nothing.
QString SourceNotice(const ProfileImage& image);

// Index of the first character of text that CP932 cannot hold as it is (it would
// come back as "?" or as a look-alike), or -1 when the whole text round-trips.
qsizetype FirstUnstorable(const QString& text);

// CP932 <-> UTF-8 (iconv). Bytes that do not convert become U+FFFD on decode;
// characters without a CP932 form become "?" on encode.
QString DecodeCp932(const QByteArray& bytes);
QByteArray EncodeCp932(const QString& text);

}  // namespace zetrin

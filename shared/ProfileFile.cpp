// Placeholder until the profile layer lands: compiles, reads nothing, writes nothing.
#include "ProfileFile.h"

namespace zetrin {
struct ProfileImage::Data {};
ProfileImage::ProfileImage() : d_(std::make_unique<Data>()) {}
ProfileImage::~ProfileImage() = default;
ProfileImage::ProfileImage(const ProfileImage&) : d_(std::make_unique<Data>()) {}
ProfileImage& ProfileImage::operator=(const ProfileImage&) { return *this; }
ProfileImage::ProfileImage(ProfileImage&&) noexcept = default;
ProfileImage& ProfileImage::operator=(ProfileImage&&) noexcept = default;
ProfileImage ProfileImage::ReadFile(const QString&) { return {}; }
ProfileImage ProfileImage::FromBytes(const QByteArray&) { return {}; }
QString ProfileImage::Value(const QString&, const QString&) const { return {}; }
QStringList ProfileImage::SectionLines(const QString&) const { return {}; }
bool ProfileImage::HasSection(const QString&) const { return false; }
void ProfileImage::SetValue(const QString&, const QString&, const QString&) {}
void ProfileImage::DeleteKey(const QString&, const QString&) {}
void ProfileImage::DeleteSection(const QString&) {}
void ProfileImage::ReplaceSection(const QString&, const QStringList&) {}
QByteArray ProfileImage::Bytes() const { return {}; }
Status ProfileBatch::ApplyTo(const QString&) const { return Status::Fail("not built yet"); }
}  // namespace zetrin

// The module's procedures of page 3 ("祝日不在設定"): its load and save, and the
// date list on view.
#include "EditorModule.h"

#include "DateListEditing.h"
#include "TimeText.h"

namespace zetrin::editor {

namespace s = settings;

void EditorModule::Form3Load() {
  SetSettingsPath();
  if (!GuardPage3(ProfileImage::ReadFile(SettingsPath))) return;
  page3.Option1 = {false, true};
  page3.Text1.clear();
  ShowDateList();
}

// The scheduler's panel adds and removes today's absence while the page is open,
// so the page's own changes are applied to the list as it stands in the file under
// the lock; a list the user did not change is not touched.
bool EditorModule::SaveDateLists() {
  SetSettingsPath();
  const DateListChanges holidays = DateListChangesSince(SavedHolidayDates, HolidayDates.mid(0, HolidayLast + 1));
  const DateListChanges absences = DateListChangesSince(SavedAbsenceDates, AbsenceDates.mid(0, AbsenceLast + 1));
  if (!holidays.Any() && !absences.Any()) return true;
  std::vector<std::pair<QString, QString>> boxes;
  for (const QString& date : holidays.added) boxes.emplace_back(QStringLiteral("祝日の登録日"), date);
  for (const QString& date : absences.added) boxes.emplace_back(QStringLiteral("不在の登録日"), date);
  if (!CheckStorable(boxes)) return false;

  const QDate today = Today();
  ProfileBatch batch;
  MergeDateListChanges(batch, s::kHolidays, holidays, today);
  MergeDateListChanges(batch, s::kAbsences, absences, today);
  if (const Status status = batch.ApplyTo(SettingsPath); !status) return SaveFailed(status);
  SavedHolidayDates = HolidayDates.mid(0, HolidayLast + 1);
  SavedAbsenceDates = AbsenceDates.mid(0, AbsenceLast + 1);
  return true;
}

void EditorModule::ShowDateList() {
  page3.List1.clear();
  page3.List1Index = -1;
  if (page3.Option1[0]) page3.List1 = HolidayDates.mid(0, HolidayLast + 1);
  if (page3.Option1[1]) page3.List1 = AbsenceDates.mid(0, AbsenceLast + 1);
  Refresh(3);
}

// A line that holds no date is dropped like a past one; the page adds only dates
// and the loader lets no other text through, so this guards a hand-edited file.
void EditorModule::TidyDateList() {
  QStringList& dates = page3.Option1[0] ? HolidayDates : AbsenceDates;
  std::int16_t& last = page3.Option1[0] ? HolidayLast : AbsenceLast;
  dates = TidyDates(page3.List1, Today());
  last = LastDateIndex(dates);
  page3.List1 = dates;
  page3.List1Index = -1;
  Refresh(3);
}

void EditorModule::Page3Option1Click(int i) {
  page3.Option1 = {i == 0, i == 1};
  ShowDateList();
}

bool EditorModule::Page3Text1Validate(const QString& text) {
  return text.isEmpty() || ParseDate(text).has_value();
}

void EditorModule::Page3Command1Click() {
  if (page3.Text1.isEmpty()) return;
  const auto date = ParseDate(page3.Text1);
  if (!date) {
    Message(QStringLiteral("年月日をyyyy/m/dの形式で記入してください"));
    return;
  }
  page3.List1 << FormatDate(*date);
  page3.Text1.clear();
  TidyDateList();
  if (*date < Today())
    Message(QStringLiteral("%1 は今日より前の日付のため、登録しません。").arg(FormatDate(*date)));
}

void EditorModule::Page3Command2Click() {
  if (page3.List1Index >= 0 && page3.List1Index < page3.List1.size())
    page3.List1.removeAt(page3.List1Index);
  TidyDateList();
}

void EditorModule::Page3Command5Click() {
  // The holidays go to the holiday list whichever list is on view, so it is shown.
  if (!page3.Option1[0]) Page3Option1Click(0);
  page3.List1 = WithNationalHolidays(page3.List1, Today());
  TidyDateList();
}

void EditorModule::Page3Command3Click() {
  TidyDateList();
  if (!SaveDateLists()) return;
  Open(2);
}

void EditorModule::Page3Command4Click() {
  TidyDateList();
  if (!SaveDateLists()) return;
  End();
}

}  // namespace zetrin::editor

#pragma once

// What a save of a page writes and how it fails: the texts it would write,
// each named as its box, checked to stand in the file as they are; the changes
// since the last load or save collected into one batch (so a page lands whole
// or not at all, and nothing written meanwhile by others is put back); and the
// message of a save that did not reach the file.

#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "EditorPages.h"
#include "ProfileFile.h"
#include "Status.h"

namespace zetrin::editor {

// The texts a save would write, each with the name of its box for a message.
using NamedTexts = std::vector<std::pair<QString, QString>>;
NamedTexts StartPageTexts(const Page1& page);
NamedTexts TimedPageTexts(const ProgramTexts& names, const ProgramTexts& paths, const RunTable& times);

// The first text that cannot stand in the file as it is (CP932, one line, no
// NUL) and read back whole (at most 254 bytes), told naming its box; empty when
// every text can.
QString UnstorableTextFault(const NamedTexts& texts);

// Told when a save did not reach the file; what was typed stays on the page.
QString SaveFailedMessage(const Status& status);

// ---- page 1's changes, each added to the batch only where it differs ----

void AddTimetableChanges(ProfileBatch& batch, const Texts<kTimeBoxCount>& times,
                         const Texts<kTimeBoxCount>& saved);

template <size_t N>
void AddProgramListChanges(ProfileBatch& batch, const QString& section, const Texts<N>& names,
                           const Texts<N>& paths, const Texts<N>& delays, const Texts<N>& saved_names,
                           const Texts<N>& saved_paths, const Texts<N>& saved_delays) {
  for (size_t i = 0; i < N; ++i) {
    const int n = static_cast<int>(i);
    if (names[i] != saved_names[i]) batch.SetValue(section, settings::ProgramNameKey(n), names[i]);
    if (paths[i] != saved_paths[i]) batch.SetValue(section, settings::ProgramPathKey(n), paths[i]);
    if (delays[i] != saved_delays[i]) batch.SetValue(section, settings::ProgramDelayKey(n), delays[i]);
  }
}

void AddRunPlanChanges(ProfileBatch& batch, const RunPlan& plan, const RunPlan& saved);

// The priority options as the file held them show as the options selected now;
// anything else means the user chose. Returns the value now held (empty: the
// key removed) when the user chose.
std::optional<QString> AddPriorityChange(ProfileBatch& batch, const std::array<bool, 2>& options,
                                         const QString& saved);

void AddServerChanges(ProfileBatch& batch, const Texts<2>& servers, const Texts<2>& saved);

// The wake method: the word now held when the user chose the other method.
std::optional<QString> AddWakeMethodChange(ProfileBatch& batch, const std::array<bool, 2>& options,
                                           const QString& saved);

// The adjust seconds and the day start as the file keeps them (whole seconds,
// minutes). A seconds text that is no whole number of 1 or more keeps the
// stored value; the checks have refused it before.
void AddAdjustAndDayStartChanges(ProfileBatch& batch, const Page1& page, const QString& saved_seconds,
                                 const QString& saved_day_start);

// ---- page 2's ----

void AddTimedPageChanges(ProfileBatch& batch, const ProgramTexts& names, const ProgramTexts& paths,
                         const ProgramTexts& saved_names, const ProgramTexts& saved_paths,
                         const RunTable& times, const RunTable& programs, const RunTable& saved_times,
                         const RunTable& saved_programs);

}  // namespace zetrin::editor

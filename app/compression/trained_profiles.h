#pragma once

// Trained profiles: a ".zl-profile" JSON description plus a ".zl-compressor" file written by the
// bridge, both named after the profile, in the profiles folder.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "core/providers.h"
#include "model/enums.h"

namespace fenwa {

struct TrainedProfile {
    QString name;
    QString profilePath;
    qint64 sizeBytes = 0;
    QDateTime modified;
    QStringList formats;
    double avgRatio = 0.0;
    bool hasCompressor = false;
};

// Application-support folder + "/profiles", created (with parents) on every call; throws on failure.
QString profilesDirectory();

// Lists the folder's "*.zl-profile" files, newest first (blocking; run it on a worker).
std::vector<TrainedProfile> listTrainedProfiles(const QString& folder);

// profilePath with every ".zl-profile" replaced by ".zl-compressor".
QString compressorPathFor(const TrainedProfile& profile);

// The candidate with a compressor whose formats hold the format's code; the highest avgRatio wins,
// the earlier one on ties.
std::optional<TrainedProfile> bestProfileFor(const std::vector<TrainedProfile>& profiles, FileFormat format);

// What training writes into a ".zl-profile" file.
struct ProfileDescription {
    QString name;
    ProfileType type = ProfileType::generic;
    qint64 createdAtMicros = 0;
    QStringList sampleFiles;  // last path components
    qint64 totalSampleBytes = 0;
    QStringList formats;      // distinct codes, first appearance first
};

// The exact JSON text (two-space indent, no trailing newline).
QByteArray profileJsonText(const ProfileDescription& description);

// Local time as "yyyy-MM-ddTHH:mm:ss.mmm", plus three microsecond digits when they are not zero.
QString isoLocalMillisOrMicros(qint64 micros);

// The list of trained profiles, loaded on first use, relisted by refresh().
class TrainedProfilesNotifier : public AsyncNotifier<std::vector<TrainedProfile>> {
public:
    // Lists the folder again; the state goes back to loading until it is done.
    QCoro::Task<void> refresh();
    // The current list once it is loaded (throws the listing's error).
    QCoro::Task<std::vector<TrainedProfile>> future();

protected:
    QCoro::Task<std::vector<TrainedProfile>> buildAsync() override;

private:
    RunCounter runs_;  // joined only: a relisting goes stale with the notifier
};

inline const NotifierProvider<TrainedProfilesNotifier> trainedProfilesProvider("trainedProfiles");

// Deletes the ".zl-profile" file and relists; failures are swallowed (the profile stays listed).
QCoro::Task<void> deleteTrainedProfileFiles(TrainedProfilesNotifier& profiles, TrainedProfile profile);

}  // namespace fenwa

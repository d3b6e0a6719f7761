#pragma once

// The Pipeline tab: an intro card for a first use, the Convert, Compress and Cloud Upload cards
// joined by connectors, the summary of a chained run, and the run bar fixed below. The page keeps
// only whether each card is open; everything else comes from the three step states.

#include <QColor>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <chrono>
#include <optional>
#include <set>
#include <vector>

#include "automation/ui/result_cards.h"
#include "cloud/accounts/cloud_state.h"
#include "compression/compression_state.h"
#include "conversion/conversion_notifier.h"
#include "core/local_notifier.h"
#include "core/providers.h"
#include "core/state_fields.h"
#include "model/enums.h"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace fenwa {

class PipelineRunBar;
class PipelineStepCard;
class StepConnector;

// What the page reads of the three step states, and the decisions it makes from them.
struct PipelinePageView {
    bool hasConversion = false, conversionRunning = false, conversionDone = false;
    bool conversionRunnable = false;  // a source the selection accepted: what Run converts
    bool hasConversionResult = false;
    ConversionRunState conversionStatus = ConversionRunState::idle;
    ConversionOp conversionOp = ConversionOp::jsonToCsv;
    bool hasCompression = false, compressionRunning = false, compressionDone = false;
    bool hasCompressionResult = false;
    PipelineRunState compressionStatus = PipelineRunState::idle;
    CompressionOp compressionOp = CompressionOp::compress;
    bool hasUpload = false, uploading = false, uploadDone = false;
    CloudUploadState uploadStatus = CloudUploadState::idle;
    std::optional<CloudProviderType> provider;
    std::set<CloudProviderType> configuredProviders;

    bool pageEmpty = false;
    bool offerPipeToCompression = false;
    bool offerPipeToCloudFromCompression = false;
    bool offerPipeToCloudFromConversion = false;
    bool firstConnectorLit = false;
    bool secondConnectorLit = false;
    bool showSummary = false;
    bool operator==(const PipelinePageView&) const = default;
};
PipelinePageView pipelinePageView(const ConversionState& conversion, const CompressionState& compression,
                                  const CloudState& cloud);

struct PipelineSummaryContent {
    QString flow;  // "CSV → PARQUET → .zl → ☁"
    double ratio = 0;
    std::vector<StageSummary> stages;
    qint64 totalMs = 0;
    bool operator==(const PipelineSummaryContent&) const = default;
};
// The summary of a run that converted and compressed (and maybe uploaded); none while a chained
// run is at a step or when either result is missing.
std::optional<PipelineSummaryContent> pipelineSummaryContent(bool chainRunning, const ConversionState& conversion,
                                                             const CompressionState& compression, const CloudState& cloud);

#define FENWA_PIPELINE_PAGE_STATE_FIELDS(F, C, J, K) \
    F(bool, convertExpanded, true) \
    F(bool, compressExpanded, true) \
    F(bool, cloudExpanded, true)
struct PipelinePageState {
    FENWA_STATE_FIELDS(PipelinePageState, FENWA_PIPELINE_PAGE_STATE_FIELDS)
};
class PipelinePageSession : public LocalNotifier<PipelinePageState> {
public:
    explicit PipelinePageSession(QObject* parent) : LocalNotifier({}, parent) {}
    void toggleConvert();
    void toggleCompress();
    void toggleCloud();
};

// The first-use card: what the tab does, "How it works" and a close button.
class PipelineIntroCard : public QWidget {
    Q_OBJECT
public:
    explicit PipelineIntroCard(ProviderContainer& container, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void restyle();
    QLabel* info_;
    QLabel* title_;
    QLabel* line_;
    QToolButton* close_;
};

// Holds the intro card while it is wanted; its height follows over 400 ms.
class PipelineIntroSlot : public QWidget {
    Q_OBJECT
public:
    explicit PipelineIntroSlot(ProviderContainer& container, QWidget* parent = nullptr);
    void setWanted(bool wanted);
    bool showsCard() const { return wanted_; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    int fullHeight() const;
    void animateTo(int height);
    PipelineIntroCard* card_;
    bool wanted_ = false;
    QVariantAnimation anim_;
};

// Where the summary card of a chained run is shown. A tap on the card dismisses it until the
// summary changes (another run's).
class PipelineSummarySlot : public QWidget {
    Q_OBJECT
public:
    explicit PipelineSummarySlot(QWidget* parent = nullptr);
    void setContent(const std::optional<PipelineSummaryContent>& content);
    const std::optional<PipelineSummaryContent>& content() const { return content_; }
    // The card shown, if any.
    PipelineSummaryCard* card() const { return card_; }

private:
    void rebuild();
    void dismiss();
    QVBoxLayout* column_;
    PipelineSummaryCard* card_ = nullptr;
    std::optional<PipelineSummaryContent> content_;
    bool dismissed_ = false;
};

class PipelinePage : public QWidget {
    Q_OBJECT
public:
    explicit PipelinePage(ProviderContainer& container, QWidget* parent = nullptr);
    const PipelinePageView& view() const { return view_; }
    PipelineStepCard* convertCard() const { return convert_; }
    PipelineStepCard* compressCard() const { return compress_; }
    PipelineStepCard* cloudCard() const { return cloud_; }
    StepConnector* firstConnector() const { return first_; }
    StepConnector* secondConnector() const { return second_; }
    PipelineIntroSlot* introSlot() const { return intro_; }
    PipelineSummarySlot* summarySlot() const { return summary_; }
    PipelineRunBar* runBar() const { return bar_; }
    PipelinePageSession& session() const { return *session_; }

private:
    void refresh();
    void pipeToCompression();
    void pipeToCloud();

    ProviderContainer& container_;
    PipelinePageSession* session_;
    PipelinePageView view_;
    bool shown_ = false;
    PipelineIntroSlot* intro_;
    PipelineStepCard* convert_;
    StepConnector* first_;
    PipelineStepCard* compress_;
    StepConnector* second_;
    PipelineStepCard* cloud_;
    QWidget* summaryGap_;
    PipelineSummarySlot* summary_;
    PipelineRunBar* bar_;
};

}  // namespace fenwa

#pragma once

// "About Fenwa": the product in its upper half, and "Prove it on your data", a live benchmark of
// one dropped file against gzip, zstd and lz4, in its lower half. The run is held by
// BenchmarkNotifier, so it goes on when the page is left.

#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "compression/benchmark_figures.h"
#include "compression/benchmark_state.h"
#include "core/providers.h"
#include "widgets/face_panel.h"

class QVBoxLayout;
class QLabel;

namespace fenwa {

// The animated result bars: one row per entry, each growing over 420 ms, row i after i x 75 ms.
class BenchmarkBars : public QWidget {
    Q_OBJECT
public:
    BenchmarkBars(std::vector<BenchmarkEntry> rows, BenchView view, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // Value texts as shown, in row order.
    QStringList valueTexts() const;
    // The name column (118, or what the widest name with its badge needs) and the value column
    // (62, or what the widest value needs); the bar track takes the rest.
    double labelWidth() const;
    double valueWidth() const;
    // The names as drawn: whole, or cut with an ellipsis when the widget is too narrow for them.
    QStringList shownNames() const;

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* e) override;  // a cut name's tooltip is the whole name

private:
    bool isBest(size_t row) const;
    QFont nameFont(size_t row) const;
    QFont valueFont(size_t row) const;
    double badgeWidth() const;  // the best row's badge and the space after it
    // The room the name of `row` gets.
    double nameRoom(size_t row) const;
    std::vector<BenchmarkEntry> rows_;
    BenchView view_;
    std::vector<double> fractions_;
    std::vector<double> values_;
    std::optional<size_t> best_;
    std::vector<std::unique_ptr<QVariantAnimation>> anims_;
};

// The four grey rows that pulse while a benchmark runs.
class BenchmarkPlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit BenchmarkPlaceholder(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QVariantAnimation pulse_;
};

class LayoutItem;

// "Prove it on your data": the drop zone or the chosen file, then the run's results. One body per
// face, built anew when the run, the chosen file or the bars' view changes.
class BenchmarkPanel : public StateFacePanel<BenchmarkState> {
    Q_OBJECT
public:
    explicit BenchmarkPanel(ProviderContainer& container, QWidget* parent = nullptr);
    // Follows the benchmark from now on.
    void start();
    const std::optional<QString>& selectedFile() const { return file_; }
    void startBenchmark(const QString& path);
    void clearFile();
    void setView(BenchView view);

protected:
    void fill(QVBoxLayout* body, const BenchmarkState& state) override;

private:
    // Runs a change of the benchmark; the body shows the panel's own choices after it either way.
    void change(const std::function<void()>& changeRun);
    LayoutItem fileArea(bool running);
    QWidget* fileChip(bool running);

    ProviderContainer& container_;
    std::optional<QString> file_;
    BenchView view_ = BenchView::ratio;
};

class AboutPage : public QWidget {
    Q_OBJECT
public:
    explicit AboutPage(ProviderContainer& container, QWidget* parent = nullptr);
    const std::optional<QString>& selectedFile() const;
    // A dropped or picked file: refused with a floating message, or benchmarked.
    void startBenchmark(const QString& path);
    void clearFile();
    void setView(BenchView view);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* upperHalf();
    void runStep(size_t step);

    ProviderContainer& container_;
    BenchmarkPanel* lower_;
    // The rest of the page, one part a turn from the first show on.
    std::vector<std::function<void()>> steps_;
    bool started_ = false;
};

}  // namespace fenwa

#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QWidget>

namespace fenwa {

// A clock icon, the time since the ticker was created ("42s", "1m 05s") and a muted label.
class ElapsedTicker : public QWidget {
    Q_OBJECT
public:
    ElapsedTicker(QColor color, QString label, QWidget* parent = nullptr);
    ~ElapsedTicker() override;
    // Changing the label keeps the running count.
    void setLabel(const QString& label);
    void setColor(const QColor& color);
    QString timeText() const;
    qint64 elapsedSeconds() const;
    // Tests: shifts the count by the given seconds.
    void advanceForTesting(qint64 seconds) { offsetSeconds_ += seconds; refresh(); }

private:
    void refresh();
    void restyle();
    QColor color_;
    QLabel* icon_;
    QLabel* time_;
    QLabel* label_;
    QElapsedTimer stopwatch_;
    QTimer timer_;
    qint64 offsetSeconds_ = 0;
};

}  // namespace fenwa

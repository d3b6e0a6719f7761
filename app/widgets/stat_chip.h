#pragma once

#include <QColor>
#include <QFrame>
#include <QString>

#include <optional>

class QLabel;

namespace fenwa {

// A muted label, two blanks and a bold monospace value on one line in a small box: tinted and
// bordered with the accent, or on the surface container without one.
class StatChip : public QFrame {
    Q_OBJECT
public:
    StatChip(QString label, QString value, QColor accent = QColor(), QWidget* parent = nullptr);
    QString label() const { return label_; }
    QString value() const { return value_; }

private:
    void restyle();
    QString label_, value_;
    QColor accent_;  // invalid: none
    QLabel* labelText_;
    QLabel* valueText_;
};

// A file icon, the file name on one line cut with an ellipsis and, when given, its size.
class FileChip : public QFrame {
    Q_OBJECT
public:
    FileChip(QString name, std::optional<qint64> bytes, QWidget* parent = nullptr);
    QString name() const { return name_; }
    // The size text, empty when no size was given.
    QString sizeText() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void restyle();
    void elide();
    QString name_;
    std::optional<qint64> bytes_;
    QLabel* icon_;
    QLabel* nameText_;
    QLabel* sizeText_ = nullptr;
};

}  // namespace fenwa

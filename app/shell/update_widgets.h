#pragma once

// The update checker's components: the settings page's status line and check button, the
// drawer's chip, the rail's indicator and the dialog that offers the download.

#include <QDialog>
#include <QPushButton>
#include <QWidget>

#include "core/providers.h"
#include "shell/update_notifier.h"

class QLabel;
class QVariantAnimation;

namespace fenwa {

// Nothing while idle; otherwise an icon and the status text in the status's colour. While an
// update is available the text is a button that opens UpdateDialog, so the download is reachable
// from the settings page in every layout (the drawer's chip and the rail's arrow show only in the
// narrower ones).
class UpdateStatusLine : public QWidget {
    Q_OBJECT
public:
    explicit UpdateStatusLine(ProviderContainer& container, QWidget* parent = nullptr);
    QString text() const;
    // The line's text for a state ("" for idle); a failed check of an installation without an
    // update feed says that instead of a failure.
    static QString textFor(const UpdateState& state, bool feedConfigured = true);

private:
    void refresh();
    ProviderContainer& container_;
    QLabel* icon_;
    QLabel* label_;
    QPushButton* open_;
};

// "Check for updates", or a disabled "Checking…" while a check runs.
class CheckForUpdatesButton : public QPushButton {
    Q_OBJECT
public:
    explicit CheckForUpdatesButton(ProviderContainer& container, QWidget* parent = nullptr);

private:
    void refresh();
    ProviderContainer& container_;
};

// Shown only while an update is available: the version and "Download", which opens the dialog.
class UpdateChip : public QWidget {
    Q_OBJECT
public:
    explicit UpdateChip(ProviderContainer& container, QWidget* parent = nullptr);
    QSize sizeHint() const override;

private:
    void refresh();
    ProviderContainer& container_;
    QWidget* box_;
    QLabel* icon_;
    QLabel* label_;
    QPushButton* download_;
    QVariantAnimation* grow_;
    double shown_ = 0;  // 0 hidden .. 1 full height
};

// The rail's arrow while an update is available; no action.
class UpdateIndicator : public QWidget {
    Q_OBJECT
public:
    explicit UpdateIndicator(ProviderContainer& container, QWidget* parent = nullptr);

private:
    void refresh();
    ProviderContainer& container_;
    QLabel* icon_;
};

// Offers the download of the available version; follows the state while open.
class UpdateDialog : public QDialog {
    Q_OBJECT
public:
    explicit UpdateDialog(ProviderContainer& container, QWidget* parent = nullptr);
    static void open(ProviderContainer& container, QWidget* parent);

private:
    void refresh();
    ProviderContainer& container_;
    QLabel* icon_;
    QLabel* title_;
    QLabel* body_;
    QPushButton* notes_;
    QPushButton* later_;
    QPushButton* download_;
};

}  // namespace fenwa

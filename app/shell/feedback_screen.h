#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace fenwa {

class StatusRing;
class WebViewService;

// The feedback page in the in-app web view, over the whole window: a title bar with a close
// button and, until the first page has loaded, a loading ring.
class FeedbackScreen : public QWidget {
    Q_OBJECT
public:
    FeedbackScreen(WebViewService& web, QString url, QWidget* parent = nullptr);
    bool loading() const { return loading_; }
    QString url() const { return url_; }

private:
    QCoro::Task<void> createView();
    void restyle();
    WebViewService& web_;
    QString url_;
    bool loading_ = true;
    int viewId_ = 0;
    QWidget* bar_;
    QPushButton* close_;
    QLabel* title_;
    StatusRing* ring_;
    QVBoxLayout* column_;
    QPointer<QWidget> view_;
};

}  // namespace fenwa

// A small window for the harness's own journey: a button that opens Qt's widget file dialog and
// shows the chosen path, and a text field.
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Harness"));
    window.resize(1000, 700);
    // Built on the window, the layout hands it every widget added below, so the plain new calls
    // need no delete.
    auto* column = new QVBoxLayout(&window);
    auto* choose = new QPushButton(QStringLiteral("Choose a file"));
    auto* chosen = new QLabel(QStringLiteral("nothing chosen"));
    auto* field = new QLineEdit;
    // The field has no visible label; this name is what accessibility clients can find it by.
    field->setAccessibleName(QStringLiteral("Note"));
    auto* echo = new QLabel;
    column->addWidget(choose);
    column->addWidget(chosen);
    column->addWidget(field);
    column->addWidget(echo);
    column->addStretch();
    // Capturing locals by reference works because clicks arrive only inside app.exec(), while
    // main's variables still exist. The option forces Qt's own dialog over the desktop's, and an
    // empty path means that it was cancelled.
    QObject::connect(choose, &QPushButton::clicked, &window, [&] {
        const QString path = QFileDialog::getOpenFileName(&window, QStringLiteral("Open a file"), QString(), QString(),
                                                          nullptr, QFileDialog::DontUseNativeDialog);
        chosen->setText(path.isEmpty() ? QStringLiteral("cancelled") : QStringLiteral("chosen: ") + path);
    });
    QObject::connect(field, &QLineEdit::textChanged, echo, [echo](const QString& t) { echo->setText(QStringLiteral("typed: ") + t); });
    window.show();
    return app.exec();
}

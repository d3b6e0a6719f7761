// The peer of the start-up benchmark: a bare Qt Widgets window of the application's size with a
// few ordinary controls, shown as soon as the application object exists.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    window.resize(1100, 700);
    auto* column = new QVBoxLayout(&window);
    column->addWidget(new QLabel(QStringLiteral("A bare Qt window")), 0, Qt::AlignCenter);
    column->addWidget(new QPushButton(QStringLiteral("A button")), 0, Qt::AlignCenter);
    window.show();
    return QApplication::exec();
}

// Placeholder front end until the main window lands: shows an empty window
// titled like the program.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("MorvaneFilesFinder"));
    QMainWindow window;
    window.setObjectName(QStringLiteral("Form1"));
    window.setWindowTitle(QStringLiteral("Morvane Files Finder"));
    window.resize(747, 563);
    window.setCentralWidget(new QLabel(QStringLiteral("Morvane Files Finder"), &window));
    window.show();
    return app.exec();
}

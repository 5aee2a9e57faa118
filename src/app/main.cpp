#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Varnelith"));
    QCoreApplication::setOrganizationName(QStringLiteral("Varnelith"));
    QTextStream(stdout) << "Varnelith " << VARNELITH_VERSION << '\n';
    return 0;
}

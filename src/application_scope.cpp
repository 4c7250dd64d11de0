#include "application_scope.h"

#include <QCoreApplication>

#include <clocale>

namespace {
// QCoreApplication keeps references to argc and argv for its whole life, so
// they must outlive it; a real, null-terminated vector avoids Qt reading
// through a null pointer when it asks for the program's arguments.
int g_argc = 1;
char g_programName[] = "libvexmar";
char* g_argv[] = {g_programName, nullptr};
} // namespace

ApplicationScope::ApplicationScope() {
    if (QCoreApplication::instance())
        return;
    // Constructing the application object calls setlocale(LC_ALL, "") on
    // Unix; the host's locale (and with it every number the host formats) is
    // put back right after.
    const char* current = std::setlocale(LC_ALL, nullptr);
    m_savedLocale = current ? current : "C";
    g_argc = 1;
    m_app = std::make_unique<QCoreApplication>(g_argc, g_argv);
    std::setlocale(LC_ALL, m_savedLocale.c_str());
}

ApplicationScope::~ApplicationScope() {
    if (!m_app)
        return;
    m_app.reset();
    std::setlocale(LC_ALL, m_savedLocale.c_str());
}

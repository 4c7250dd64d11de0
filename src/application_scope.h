// A Qt application object for the length of one call: the host's own when it
// has one, otherwise a temporary one that leaves the process as it found it.
#pragma once

#include <memory>
#include <string>

class QCoreApplication;

class ApplicationScope {
public:
    ApplicationScope();
    ~ApplicationScope();
    ApplicationScope(const ApplicationScope&) = delete;
    ApplicationScope& operator=(const ApplicationScope&) = delete;

    // True when this scope made the application object (the host had none).
    bool ownsApplication() const { return m_app != nullptr; }

private:
    std::unique_ptr<QCoreApplication> m_app;
    std::string m_savedLocale;
};

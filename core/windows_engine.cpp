#include "core/windows_engine.h"

namespace tarnel {

EngineException::EngineException(const QString &text)
    : std::runtime_error(text.toStdString()), message(text)
{
}

WindowsEngine::WindowsEngine(EngineOptions options) : m_options(std::move(options)) {}

WindowsEngine::~WindowsEngine() = default;

} // namespace tarnel

#include "window/file_actions.h"

#include "window/main_window.h"

namespace brevolt {

FileActions::FileActions(MainWindow& window) : QObject(&window), m_window(window) {}

FileActions::~FileActions() = default;

}  // namespace brevolt

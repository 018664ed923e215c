#include "window/export_controller.h"

#include "window/main_window.h"

namespace brevolt {

ExportController::ExportController(MainWindow& window) : QObject(&window), m_window(window) {}

ExportController::~ExportController() = default;

void ExportController::exportResults() {}

}  // namespace brevolt

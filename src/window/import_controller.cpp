#include "window/import_controller.h"

#include "window/main_window.h"

namespace brevolt {

ImportController::ImportController(MainWindow& window) : QObject(&window), m_window(window) {}

ImportController::~ImportController() = default;

void ImportController::importResults() {}

}  // namespace brevolt

#include "window/refilter_controller.h"

#include "window/main_window.h"

namespace brevolt {

RefilterController::RefilterController(MainWindow& window) : QObject(&window), m_window(window) {}

RefilterController::~RefilterController() = default;

void RefilterController::startRefilter() {}

}  // namespace brevolt

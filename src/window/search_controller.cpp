#include "window/search_controller.h"

#include "window/main_window.h"

namespace brevolt {

SearchController::SearchController(MainWindow& window) : QObject(&window), m_window(window) {}

SearchController::~SearchController() = default;

void SearchController::onSearchPressed() {}

}  // namespace brevolt

#pragma once

#include <QQuickView>

#include <memory>

namespace quillet::nook {

class NookModel;

// The Nook's views in a transparent 840 × 900 Qt Quick window, reading `model`.
std::unique_ptr<QQuickView> createNookView(NookModel& model);

} // namespace quillet::nook

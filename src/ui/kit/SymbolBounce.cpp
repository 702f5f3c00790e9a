/*
 * Builds an animation whose keyframes lift twice and return to 0 after each hop.
 */
#include "ui/kit/SymbolBounce.h"

#include <QVariantAnimation>

namespace quillmere::ui::kit {

QVariantAnimation* symbolBounce(QObject* parent)
{
    auto* bounce = new QVariantAnimation(parent);
    bounce->setDuration(600);
    bounce->setKeyValueAt(0.0, 0.0);
    bounce->setKeyValueAt(0.3, kSymbolBounceHeight);
    bounce->setKeyValueAt(0.6, 0.0);
    // The second hop peaks at 3.0 / 3 = 1 point, 480 ms in.
    bounce->setKeyValueAt(0.8, kSymbolBounceHeight / 3);
    bounce->setKeyValueAt(1.0, 0.0);
    return bounce;
}

} // namespace quillmere::ui::kit

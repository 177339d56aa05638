#pragma once

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace quillet::test {

// Whether the node belongs to a main area that is fading out of the Nook (held under
// "leaving"): as far as the user can act on it, that area is already gone. Its items may hang
// elsewhere in the visual tree (tooltips do), so both trees are climbed.
inline bool inLeavingArea(QObject* node) {
    const auto isLeaving = [](QQuickItem* item) {
        return item && item->objectName() == QLatin1String("leaving");
    };
    for (QObject* up = node; up; up = up->parent())
        if (auto* item = qobject_cast<QQuickItem*>(up); item && isLeaving(item->parentItem()))
            return true;
    auto* item = qobject_cast<QQuickItem*>(node);
    for (QQuickItem* up = item ? item->parentItem() : nullptr; up; up = up->parentItem())
        if (isLeaving(up))
            return true;
    return false;
}

// Finds items of a Qt Quick scene by objectName, through the visual tree (delegates of list
// views and repeaters hang there) as well as the object tree; areas fading out are left out.
inline void collect(QObject* node, const QString& name, QList<QObject*>& found,
                    QSet<QObject*>& seen) {
    if (!node || seen.contains(node))
        return;
    seen.insert(node);
    if (node->objectName() == name && !inLeavingArea(node))
        found.append(node);
    for (QObject* child : node->children())
        collect(child, name, found, seen);
    if (auto* item = qobject_cast<QQuickItem*>(node))
        for (QQuickItem* child : item->childItems())
            collect(child, name, found, seen);
}

inline QList<QObject*> findAll(QQuickWindow& window, const QString& name) {
    QList<QObject*> found;
    QSet<QObject*> seen;
    collect(window.contentItem(), name, found, seen);
    return found;
}

// Whether the item and all its ancestors are visible.
inline bool shown(QObject* object) {
    auto* item = qobject_cast<QQuickItem*>(object);
    return item && item->isVisible(); // opacity may still be animating in
}

// The only shown item of that name, or null.
inline QQuickItem* shownItem(QQuickWindow& window, const QString& name) {
    QQuickItem* result = nullptr;
    for (QObject* object : findAll(window, name)) {
        if (shown(object)) {
            if (result)
                ADD_FAILURE() << "more than one shown item named " << name.toStdString();
            result = qobject_cast<QQuickItem*>(object);
        }
    }
    return result;
}

inline QString shownText(QQuickWindow& window, const QString& name) {
    QQuickItem* item = shownItem(window, name);
    return item ? item->property("text").toString() : QStringLiteral("<not shown>");
}

inline QString colorOf(QQuickItem* item) {
    return item ? item->property("color").value<QColor>().name(QColor::HexArgb) : QString();
}

// Scrolls the nearest scrolling view around an item so that the item is in sight, as a user
// does before clicking it.
inline void scrollIntoView(QQuickItem* item) {
    for (QQuickItem* view = item ? item->parentItem() : nullptr; view; view = view->parentItem()) {
        if (!view->inherits("QQuickFlickable"))
            continue;
        auto* content = view->property("contentItem").value<QQuickItem*>();
        const qreal top = item->mapToItem(content, QPointF(0, 0)).y();
        const qreal bottom = top + item->height();
        const qreal contentY = view->property("contentY").toReal();
        if (bottom > contentY + view->height())
            view->setProperty("contentY", bottom - view->height() + 16);
        else if (top < contentY)
            view->setProperty("contentY", std::max<qreal>(0, top - 16));
        return;
    }
}

// A real mouse click at the centre of an item.
inline void click(QQuickWindow& window, QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

} // namespace quillet::test

// What moc would otherwise learn from Qt's own headers, which scripts/moc.in keeps from it: the Qt
// types our slots take that Qt declares as meta types, so the code moc writes for those slots is
// the same as with every header read.
Q_DECLARE_METATYPE(QDBusVariant)

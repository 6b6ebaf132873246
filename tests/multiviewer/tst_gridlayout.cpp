/*
 * Checks the rules AppController keeps for the grid: the column and row counts, the fractions that
 * share out width and height, and the focused tile. Apart from the table of fraction lists, the
 * tests call setters, then compare the getters, the number of signals and the keys left in
 * SettingsStore. That store is a singleton that outlives each controller, so it is emptied before
 * every test, and a new controller then starts at 2 × 2.
 */
#include "AppController.h"
#include "SettingsStore.h"

#include <QSignalSpy>
#include <QTest>

class tst_GridLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void fractionsAreUsedOnlyWhenValid_data();
    void fractionsAreUsedOnlyWhenValid();
    void sizeChangesClampResetAndSignal();
    void presetRunsBothSetters();
    void dragWritesAreStoredAsTheyComeAndResetClearsThem();
    void gridSizePersists();
};

void tst_GridLayout::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
    QCoreApplication::setApplicationName(QStringLiteral("DUV Edevezezova"));
}

void tst_GridLayout::init()
{
    // Qt Test calls this before each test function and each data row, so no stored size leaks into
    // the next controller.
    SettingsStore::instance().clear();
}

void tst_GridLayout::fractionsAreUsedOnlyWhenValid_data()
{
    QTest::addColumn<QVariantList>("list");
    QTest::addColumn<int>("n");
    QTest::addColumn<QVariantList>("expected");

    const double third = 1.0 / 3;
    QTest::newRow("valid") << QVariantList{0.25, 0.75} << 2 << QVariantList{0.25, 0.75};
    QTest::newRow("wrong count") << QVariantList{0.5, 0.5} << 3 << QVariantList{third, third, third};
    // The sum is exactly 1 here, so only the minimum for an entry can turn the list down.
    QTest::newRow("entry below 0.01") << QVariantList{0.995, 0.005} << 2 << QVariantList{0.5, 0.5};
    // A sum of 0.9995 is close enough, and the entries come back as given, not rescaled to 1.
    QTest::newRow("sum off by 0.0005") << QVariantList{0.6, 0.3995} << 2 << QVariantList{0.6, 0.3995};
    QTest::newRow("sum off by 0.002") << QVariantList{0.6, 0.398} << 2 << QVariantList{0.5, 0.5};
    QTest::newRow("not a number") << QVariantList{QStringLiteral("x"), 1.0} << 2 << QVariantList{0.5, 0.5};
    QTest::newRow("numbers as text") << QVariantList{QStringLiteral("0.5"), QStringLiteral("0.5")} << 2
                                     << QVariantList{0.5, 0.5};
    QTest::newRow("empty") << QVariantList{} << 1 << QVariantList{1.0};
    QTest::newRow("no columns") << QVariantList{1.0} << 0 << QVariantList{};
}

void tst_GridLayout::fractionsAreUsedOnlyWhenValid()
{
    QFETCH(QVariantList, list);
    QFETCH(int, n);
    QTEST(AppController::fractions(list, n), "expected");
}

void tst_GridLayout::sizeChangesClampResetAndSignal()
{
    AppController app;
    app.setColFr({0.3, 0.7});
    app.setFocused(5);
    QSignalSpy layout(&app, &AppController::layoutChanged);
    QSignalSpy sizes(&app, &AppController::sizesChanged);
    QSignalSpy focused(&app, &AppController::focusedChanged);

    app.setCols(2); // unchanged: nothing, fractions kept
    QCOMPARE(layout.count(), 0);
    QCOMPARE(app.colFr(), (QVariantList{0.3, 0.7}));

    // 0 is raised to 1, which differs from 2, so the change goes through: the two stored fractions
    // no longer fit and are removed, and the focus falls back to -1.
    app.setCols(0);
    QCOMPARE(app.cols(), 1);
    QCOMPARE(app.focused(), -1);
    QCOMPARE(layout.count(), 1);
    QCOMPARE(sizes.count(), 1);
    QCOMPARE(focused.count(), 1);
    QVERIFY(!SettingsStore::instance().contains(QStringLiteral("grid/colFr")));

    // 9 is cut to 8, and 8 columns × 2 rows give 16 tiles. The store gets the clamped number.
    app.setCols(9);
    QCOMPARE(app.cols(), 8);
    QCOMPARE(app.visibleCount(), 16);
    QCOMPARE(SettingsStore::instance().value(QStringLiteral("grid/cols")).toInt(), 8);
}

void tst_GridLayout::presetRunsBothSetters()
{
    AppController app;
    app.setColFr({0.3, 0.7});
    app.setRowFr({0.4, 0.6});
    QSignalSpy layout(&app, &AppController::layoutChanged);
    QSignalSpy sizes(&app, &AppController::sizesChanged);
    app.setPreset(2, 3); // only the rows change
    QCOMPARE(layout.count(), 1);
    QCOMPARE(app.colFr(), (QVariantList{0.3, 0.7}));
    // Columns go 2 to 3 and rows 3 to 2. Each setter signals for itself, so both counts rise from
    // 1 to 3.
    app.setPreset(3, 2);
    QCOMPARE(layout.count(), 3);
    QCOMPARE(sizes.count(), 3);
    QCOMPARE(app.colFr().size(), 3);
}

void tst_GridLayout::dragWritesAreStoredAsTheyComeAndResetClearsThem()
{
    AppController app;
    QSignalSpy sizes(&app, &AppController::sizesChanged);
    app.setColFr({0.9, 0.001});
    app.setColFr({0.9, 0.001}); // no comparison: every drag move writes
    QCOMPARE(sizes.count(), 2);
    QCOMPARE(SettingsStore::instance().value(QStringLiteral("grid/colFr")).toList(), (QVariantList{0.9, 0.001}));
    QCOMPARE(app.colFr(), (QVariantList{0.5, 0.5})); // invalid: read as equal

    // Resetting signals even when nothing is stored: 2 + 2 = 4. The keys are removed, not
    // overwritten with equal shares.
    app.resetSizes();
    app.resetSizes();
    QCOMPARE(sizes.count(), 4);
    QVERIFY(!SettingsStore::instance().contains(QStringLiteral("grid/colFr")));
    QVERIFY(!SettingsStore::instance().contains(QStringLiteral("grid/rowFr")));
}

void tst_GridLayout::gridSizePersists()
{
    {
        AppController app;
        // The preset comes first because three row fractions are valid only with three rows.
        app.setPreset(4, 3);
        app.setRowFr({0.2, 0.3, 0.5});
        app.setFocused(2);
    }
    AppController again;
    QCOMPARE(again.cols(), 4);
    QCOMPARE(again.rows(), 3);
    QCOMPARE(again.rowFr(), (QVariantList{0.2, 0.3, 0.5}));
    // Size and fractions come back from the store, but the focus does not.
    QCOMPARE(again.focused(), -1);
}

QTEST_MAIN(tst_GridLayout)
#include "tst_gridlayout.moc"

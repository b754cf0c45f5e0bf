// SPDX-License-Identifier: MIT
// The hint painted in empty views: the size search, and where it is painted
// (empty tree, empty lists) and where not (a view with rows, the log), with
// the grid lines of a list following its rows.
#include "tests/TestMainWindowFixture.h"
#include "ui/EmptyViewHint.h"
#include "ui/HintedView.h"

#include <QImage>
#include <QStandardItemModel>

using namespace mff;
using mff::test::WindowFixture;

namespace {

// A text extent growing by fixed steps per point.
std::function<TextExtent(int)> linear(int widthPerPoint, int heightPerPoint)
{
    return [=](int size) { return TextExtent{widthPerPoint * size, heightPerPoint * size}; };
}

int countColour(const QImage& image, const QColor& colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y) == colour;
    return n;
}

} // namespace

class TestEmptyViewHint : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fixedTexts();
    void pointSize_data();
    void pointSize();
    void followsTheScanWhereSizesDoNotGrowEvenly();
    void paintedOnlyInEmptyViews();
    void takesADarkPalettesRoles();
    void gridLinesFollowTheRows();
};

void TestEmptyViewHint::fixedTexts()
{
    QCOMPARE(EmptyViewHint::text().size(), 85);
    QVERIFY(EmptyViewHint::text().startsWith(QStringLiteral("   Drag'n drop directories here")));
    QCOMPARE(EmptyViewHint::color(), QColor(187, 221, 221));
    QVERIFY(EmptyViewHint::font(20).bold());
    QCOMPARE(EmptyViewHint::font(20).pointSize(), 20);
}

void TestEmptyViewHint::pointSize_data()
{
    QTest::addColumn<QSize>("view");
    QTest::addColumn<int>("widthPerPoint");
    QTest::addColumn<int>("heightPerPoint");
    QTest::addColumn<int>("expected");
    QTest::newRow("width decides") << QSize(700, 400) << 40 << 2 << 17;
    QTest::newRow("height decides") << QSize(4000, 100) << 10 << 3 << 33;
    QTest::newRow("an exact fit is taken") << QSize(400, 400) << 40 << 2 << 10;
    QTest::newRow("smaller than the first size tried") << QSize(200, 400) << 40 << 2 << 5;
    QTest::newRow("one point fits") << QSize(45, 400) << 40 << 2 << 1;
    QTest::newRow("nothing fits") << QSize(30, 400) << 40 << 2 << 0;
    QTest::newRow("no more than 150 points") << QSize(100000, 100000) << 40 << 2 << 150;
}

void TestEmptyViewHint::pointSize()
{
    QFETCH(QSize, view);
    QFETCH(int, widthPerPoint);
    QFETCH(int, heightPerPoint);
    QFETCH(int, expected);
    QCOMPARE(EmptyViewHint::choosePointSize(view, linear(widthPerPoint, heightPerPoint)), expected);
}

void TestEmptyViewHint::followsTheScanWhereSizesDoNotGrowEvenly()
{
    // A font whose 12-point text is wider than at 13 points: the scan up
    // stops at 12, so 11 is the size, though 13 would fit.
    auto uneven = [](int size) { return TextExtent{size == 12 ? 1000 : 40 * size, 10}; };
    QCOMPARE(EmptyViewHint::choosePointSize(QSize(600, 400), uneven), 11);
}

void TestEmptyViewHint::paintedOnlyInEmptyViews()
{
    WindowFixture f;
    f.form->resize(900, 600);
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    const QColor hint = EmptyViewHint::color();
    auto* tree = f.child<HintedView>("TreeView1");
    auto* lista = f.child<HintedView>("Lista");
    auto* log = f.child<HintedView>("lvLog");

    // The Action page is in front at start: Lista is empty.
    QVERIFY(lista->showsHint());
    QVERIFY(countColour(lista->grab().toImage(), hint) > 0);
    QVERIFY(lista->hint().lastPointSize() >= 1 && lista->hint().lastPointSize() <= 150);
    QCOMPARE(countColour(log->grab().toImage(), hint), 0);

    // The size fits the view: a narrower view gets a smaller one.
    const int wide = lista->hint().lastPointSize();
    f.form->resize(500, 600);
    QTRY_VERIFY(lista->width() < 500);
    lista->grab();
    QVERIFY(lista->hint().lastPointSize() < wide);

    f.form->WMDropFiles({f.dir.path().toStdString()});
    QVERIFY(!lista->showsHint());
    QCOMPARE(countColour(lista->grab().toImage(), hint), 0);

    QVERIFY(tree->showsHint());
    f.form->results().EnsureRootNode();
    QVERIFY(!tree->showsHint());
}

void TestEmptyViewHint::takesADarkPalettesRoles()
{
    // Light palettes keep the fixed white and pale colour, whatever their own.
    QPalette light;
    light.setColor(QPalette::Window, QColor(230, 230, 230));
    light.setColor(QPalette::WindowText, Qt::black);
    light.setColor(QPalette::Base, QColor(250, 250, 240));
    QCOMPARE(EmptyViewHint::background(light), QColor(Qt::white));
    QCOMPARE(EmptyViewHint::textColor(light), EmptyViewHint::color());

    QPalette dark;
    dark.setColor(QPalette::Window, QColor(45, 45, 45));
    dark.setColor(QPalette::WindowText, QColor(238, 238, 236));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::PlaceholderText, QColor(140, 140, 130));
    QCOMPARE(EmptyViewHint::background(dark), QColor(30, 30, 30));
    QCOMPARE(EmptyViewHint::textColor(dark), QColor(140, 140, 130));

    // An empty list painted under it: no white, the hint in the placeholder
    // colour.
    QStandardItemModel model;
    HintedView list(HintedView::Variant::List);
    list.setModel(&model);
    list.setPalette(dark);
    list.resize(600, 200);
    const QImage image = list.viewport()->grab().toImage();
    QCOMPARE(countColour(image, Qt::white), 0);
    QCOMPARE(countColour(image, EmptyViewHint::color()), 0);
    QVERIFY(countColour(image, QColor(30, 30, 30)) > image.width() * image.height() / 2);
    QVERIFY(countColour(image, QColor(140, 140, 130)) > 0);
}

void TestEmptyViewHint::gridLinesFollowTheRows()
{
    QStandardItemModel model;
    HintedView list(HintedView::Variant::List);
    list.setModel(&model);
    list.resize(300, 200);
    list.grab();
    QVERIFY(!list.gridLines());
    model.appendRow(new QStandardItem(QStringLiteral("row")));
    list.grab();
    QVERIFY(list.gridLines());
    model.clear();
    list.grab();
    QVERIFY(!list.gridLines());

    HintedView tree(HintedView::Variant::Tree);
    tree.setModel(&model);
    model.appendRow(new QStandardItem(QStringLiteral("node")));
    tree.resize(300, 200);
    tree.grab();
    QVERIFY(!tree.gridLines());
}

MFF_WINDOW_TEST_MAIN(TestEmptyViewHint)
#include "TestEmptyViewHint.moc"

// The plots beside the animation editors' captions: what they sample at which game parameter,
// where they sit, and what they paint.

#include "AnimationEditors.h"
#include "EditorHost.h"

#include <QImage>
#include <QTest>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using namespace sparkloom;

namespace {

using CurvePlots = EditorHost;

// The curve parameter of sample i of a plot reaching to end.
float ParameterOf(int i, float end) {
    return end * (static_cast<float>(i) / (TCurvePlot::kSampleCount - 1));
}

TEST_F(CurvePlots, AMovingGameParameterRepaintsThePlotsAtMostTenTimesASecondEndingAtTheLastValue) {
    TCurvePlot plot;
    plot.SetAnimation(TFloatAnimation(1));
    QTest::qWait(TCurvePlot::kFollowIntervalMs + 20); // nothing followed lately
    TCurvePlot::FollowGameParameter(0.1f);
    EXPECT_EQ(plot.GameParameter(), 0.1f); // the first change shows at once
    TCurvePlot::FollowGameParameter(0.2f);
    TCurvePlot::FollowGameParameter(0.3f);
    EXPECT_EQ(plot.GameParameter(), 0.1f); // the slider still moves: these wait
    EXPECT_TRUE(QTest::qWaitFor([&] { return plot.GameParameter() == 0.3f; }, 1000));
    TCurvePlot::SetGameParameterEverywhere(0);
}

TEST_F(CurvePlots, AFloatPlotFollowsTheGameParameterSetEverywhere) {
    // Key 0 rises from 0 to 10 over the curve parameter, key 1 holds 100; the game parameter blends.
    TFloatAnimation animation;
    animation.Keys = {{0, TInterpolation::Linear, {{0, 0}, {1, 10}}},
                      {1, TInterpolation::Linear, {{0, 100}, {1, 100}}}};
    TFloatAnimationEdit edit(&host, "Size");
    edit.SetValue(animation);
    TCurvePlot other;
    other.SetAnimation(animation);

    struct Case {
        float g;
        float first, middle, last; // at curve parameters 0, 0.5 and 1
    };
    const Case cases[] = {{0, 0, 5, 10}, {1, 100, 100, 100}, {0, 0, 5, 10}, {0.5f, 50, 52.5f, 55}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "G=" << c.g);
        TCurvePlot::SetGameParameterEverywhere(c.g);
        for (const TCurvePlot* plot : {edit.Plot, &other}) {
            EXPECT_EQ(plot->GameParameter(), c.g);
            EXPECT_EQ(plot->ParameterRange(), std::make_pair(0.0f, 1.0f));
            const std::vector<float>& samples = plot->Samples();
            ASSERT_EQ(samples.size(), std::size_t(TCurvePlot::kSampleCount));
            EXPECT_FLOAT_EQ(samples.front(), c.first);
            EXPECT_FLOAT_EQ(samples.back(), c.last);
            // Samples 31 and 32 lie either side of 0.5, where the line is straight.
            EXPECT_NEAR((samples[31] + samples[32]) / 2, c.middle, 1e-4);
            EXPECT_TRUE(plot->ColorSamples().empty());
        }
        EXPECT_TRUE(edit.Plot->toolTip().contains(QString("game parameter %1").arg(c.g)))
            << edit.Plot->toolTip().toStdString();
    }
    // A reload shows the new value at the game parameter the plot already follows.
    animation.Keys[1].Values = {{0, 200}, {1, 200}};
    edit.SetValue(animation);
    EXPECT_FLOAT_EQ(edit.Plot->Samples().back(), 105);

    // A plot made later starts at the game parameter in force.
    GameControlledParameter = 0.75f;
    const TCurvePlot late;
    GameControlledParameter = 0;
    EXPECT_EQ(late.GameParameter(), 0.75f);
}

// Captions stay where they were; the plot starts at the scalar editors' input column or, after a
// long caption, 4 pixels after it; the interpolation keeps the right end. Also inside a transform.
TEST_F(CurvePlots, ThePlotSitsBesideTheCaptionAtTheInputColumn) {
    TFloatEdit scalar(&host, "Size");
    TFloatAnimationEdit floats(&host, "Size");
    TColorAnimationEdit colors(&host, "Color");
    TCurveAnimationEdit longCaption(&host, "A caption far too long for the caption column of this panel");
    TTransformAnimationEdit transform(&host, "Transform");
    floats.SetValue(TFloatAnimation(1));
    colors.SetValue(TColorAnimation(1, 0, 0));
    longCaption.SetValue(TCurveAnimation());
    TTransformAnimation moved;
    moved.Components[TranslationY] = TCurveAnimation(3);
    transform.SetValue(moved);
    QApplication::processEvents();

    std::vector<TAnimationPanelInterpolationHead*> heads{floats.Head, colors.Head, longCaption.Head};
    for (TCurveAnimationEdit* component : transform.List->ComponentEdits) heads.push_back(component->Head);
    for (TAnimationPanelInterpolationHead* head : heads) {
        SCOPED_TRACE(head->Label->text().toStdString());
        auto* plot = head->findChild<TCurvePlot*>("CurvePlot");
        ASSERT_NE(plot, nullptr);
        EXPECT_EQ(head->Label->x(), 16);
        EXPECT_EQ(plot->x(),
                  std::max(160, head->Label->fontMetrics().horizontalAdvance(head->Label->text()) + 16 + 4));
        EXPECT_EQ(plot->y(), (head->height() - plot->height()) / 2);
        EXPECT_EQ(head->InterpolationEdit->geometry().right(), head->width() - 1);
    }
    EXPECT_EQ(floats.Plot->mapTo(&host, QPoint()).x(), scalar.Input->mapTo(&host, QPoint()).x());
    EXPECT_EQ(transform.List->ComponentEdits[TranslationY]->Plot->Samples().front(), 3.0f);
    // Collapsed, the caption keeps its place and the plot stays beside it.
    floats.Head->SetExpanded(false);
    QApplication::processEvents();
    EXPECT_EQ(floats.Head->Label->x(), 16);
    EXPECT_EQ(floats.Plot->x(), 160);
}

TEST_F(CurvePlots, ALoopingCurveKeyShowsTwoPeriods) {
    struct Case {
        const char* what;
        TLoop loop;
        float end;
        std::function<float(float)> expected;
    };
    const std::vector<Case> cases{
        {"no loop", TLoop::None, 1, [](float p) { return 10 * p; }},
        {"reset", TLoop::Reset, 2, [](float p) { return 10 * (p - std::floor(p)); }},
        {"oscillate", TLoop::Oscillate, 2, [](float p) { return 10 * p; }},
        {"continue", TLoop::Continue, 2, [](float p) { return 10 * (p <= 1 ? p : 2 - p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built without UpdateLength: the plot must not depend on a stale length.
        TCurveAnimation curve;
        curve.Keys.assign(1, {0, 7, c.loop, {{0, {0, 0, 0}}, {1, {10, 0, 0}}}, 0});
        TCurvePlot plot;
        plot.SetAnimation(curve);
        EXPECT_EQ(plot.ParameterRange(), std::make_pair(0.0f, c.end));
        ASSERT_EQ(plot.Samples().size(), std::size_t(TCurvePlot::kSampleCount));
        for (int i = 0; i < TCurvePlot::kSampleCount; ++i)
            EXPECT_NEAR(plot.Samples()[i], c.expected(ParameterOf(i, c.end)), 1e-4) << "sample " << i;
    }
}

TEST_F(CurvePlots, AColourStripShowsItsSamplesClampedToTheDisplayableRange) {
    // Orange beyond the displayable range for the first half, then towards blue.
    TColorAnimation animation;
    animation.Keys[0].Values = {{0, {2, 0.5f, -1}}, {0.5f, {2, 0.5f, -1}}, {1, {0, 0, 1}}};
    TCurvePlot plot;
    plot.SetAnimation(animation);
    EXPECT_EQ(plot.ParameterRange(), std::make_pair(0.0f, 1.0f));
    EXPECT_TRUE(plot.Samples().empty());
    const std::vector<TColor3>& samples = plot.ColorSamples();
    ASSERT_EQ(samples.size(), std::size_t(TCurvePlot::kSampleCount));
    for (int i = 0; i < TCurvePlot::kSampleCount; ++i) {
        const float p = ParameterOf(i, 1);
        const float f = p <= 0.5f ? 0 : (p - 0.5f) / 0.5f;
        SCOPED_TRACE(testing::Message() << "sample " << i);
        EXPECT_NEAR(samples[i].R, 2 * (1 - f), 1e-5);
        EXPECT_NEAR(samples[i].G, 0.5f * (1 - f), 1e-5);
        EXPECT_NEAR(samples[i].B, -1 + 2 * f, 1e-5);
    }

    const QImage image = plot.grab().toImage();
    const int y = image.height() / 2;
    const QColor orange = image.pixelColor(image.width() / 4, y);
    EXPECT_EQ(orange.red(), 255);
    EXPECT_NEAR(orange.green(), 128, 2);
    EXPECT_EQ(orange.blue(), 0);
    const QColor blue = image.pixelColor(image.width() - 2, y);
    EXPECT_LT(blue.red(), 20);
    EXPECT_GT(blue.blue(), 230);
}

// Values that are not numbers leave a gap in the line instead of spoiling the rest of it.
TEST_F(CurvePlots, ALineSkipsSamplesThatAreNotNumbers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    TFloatAnimation animation;
    animation.Keys[0].Values = {{0, 0}, {1, 10}, {2, nan}};
    TCurvePlot plot;
    plot.SetAnimation(animation);
    EXPECT_EQ(plot.ParameterRange(), std::make_pair(0.0f, 2.0f));
    EXPECT_TRUE(std::isnan(plot.Samples().back()));
    EXPECT_TRUE(plot.toolTip().contains("value 0 to 9.84")) << plot.toolTip().toStdString();

    const QImage image = plot.grab().toImage();
    const QColor base = plot.palette().color(QPalette::Base);
    auto inked = [&](int fromX, int toX) {
        int count = 0;
        for (int x = fromX; x < toX; ++x)
            for (int y = 1; y < image.height() - 1; ++y) count += image.pixelColor(x, y) != base;
        return count;
    };
    EXPECT_GT(inked(2, image.width() / 2 - 2), image.width() / 2 - 6);
    EXPECT_EQ(inked(image.width() / 2 + 2, image.width() - 1), 0);
}

} // namespace

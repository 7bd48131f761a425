/*
 * Checks that constraint data is read from and written to delimited text files. Value points,
 * gradients and tangents are read with chosen or default column names and an optional keep filter.
 * Bad content must raise a BrevanDataException whose message starts with the reader's name and the
 * file, then gives the line. Writers must give back the exact doubles and refuse non-finite
 * numbers without touching the existing file. Read data then goes into a DataConstraintsManager in
 * the order it was added. Each test works in its own TempDirectory.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/implicit_scalar_function_library.h>
#include <velta/implicit/scalar_function/io/constraint_files.h>
#include <velta/implicit/scalar_function/io/csv_table.h>

#include "scalar_function/io/file_test_support.h"

namespace {

using velta::Point2D;
using velta::Point3D;
using velta::test::contains;
using velta::test::data_error_of;
using velta::test::TempDirectory;

// The file uses ';' as separator; the data column is asked for as "strati" but the header says
// "Strati", and the test expects the value 60 from it, so the names are matched without regard to
// case.
TEST(ValuePointReader, ReadsNamedColumnsWeightsAndTheKeepFilter) {
  const TempDirectory directory;
  const auto path = directory.write("points.csv", "X;Y;Z;Strati;Cutoff;Weight\n1;2;3;60;0.1;2\n"
                                                  "4;5;6;60;0.9;1\n7;8;9;60;0.15;0.5\n");
  velta::CsvColumns columns;
  columns.data = {"strati"};
  const auto all = velta::read_value_points<3>(path, columns);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].position, (Point3D{{4., 5., 6.}}));
  EXPECT_EQ(all[1].value, 60.);
  EXPECT_EQ(all[2].weight, 0.5);

  // Rows are kept only when Cutoff is below 0.2: 0.1 and 0.15 pass and 0.9 is dropped, so the
  // second kept point is the third row, (7, 8, 9).
  columns.keep_column = "Cutoff";
  columns.keep_below = 0.2;
  const auto kept = velta::read_value_points<3>(path, columns);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[1].position, (Point3D{{7., 8., 9.}}));

  // 2D, other column names, no weight column: default weight.
  velta::CsvColumns plane;
  // In 2D the position comes from columns Y and Z and the value from X; no column "w" exists, and
  // the test expects default_weight 3 to be used rather than an error.
  plane.position = {"y", "z"};
  plane.data = {"X"};
  plane.weight = "w";
  plane.default_weight = 3.;
  const auto projected = velta::read_value_points<2>(path, plane);
  ASSERT_EQ(projected.size(), 3u);
  EXPECT_EQ(projected[0].weight, 3.);
}

TEST(ValuePointReader, DefaultColumnsAreXYZValueWeight) {
  const TempDirectory directory;
  // Here the separator is ',', the header is lower case and there is no weight column, so the
  // weight falls back to 1.
  const auto points = velta::read_value_points<2>(directory.write("p.csv", "x,y,value\n1,2,3\n"));
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].position, (Point2D{{1., 2.}}));
  EXPECT_EQ(points[0].value, 3.);
  EXPECT_EQ(points[0].weight, 1.);
}

TEST(VectorDataReaders, ReadGradientsAndTangents) {
  const TempDirectory directory;
  // The separator is a tab; one file holds both GX, GY, GZ and TX, TY, TZ, and each reader picks
  // its own default columns.
  const auto path =
      directory.write("dips.csv", "X\tY\tZ\tGX\tGY\tGZ\tTX\tTY\tTZ\n1\t2\t3\t0\t0\t-1\t1\t0\t0\n");
  const auto gradients = velta::read_gradient_data<3>(path);
  ASSERT_EQ(gradients.size(), 1u);
  EXPECT_EQ(gradients[0].vector, (velta::Vector3D{{0., 0., -1.}}));
  const auto tangents = velta::read_tangential_data<3>(path);
  ASSERT_EQ(tangents.size(), 1u);
  EXPECT_EQ(tangents[0].vector, (velta::Vector3D{{1., 0., 0.}}));
  velta::CsvColumns two_d;
  // Giving the gradient reader TX and TZ as data columns makes it build its 2D vector from them:
  // (1, 0).
  two_d.data = {"TX", "TZ"};
  EXPECT_EQ(velta::read_gradient_data<2>(path, two_d)[0].vector, (velta::Vector2D{{1., 0.}}));
}

TEST(CsvReaders, ReportReaderFileAndLineOfBadContent) {
  // Each case names a reader, the function name its message must start with, and a fragment the
  // message must contain.
  struct Case {
    const char* name;
    std::string content;
    std::function<void(const std::string&)> read;
    const char* function;
    const char* expected;
  };
  const auto values = [](const std::string& path) { velta::read_value_points<3>(path); };
  const auto gradients = [](const std::string& path) { velta::read_gradient_data<3>(path); };
  const auto tangents = [](const std::string& path) { velta::read_tangential_data<3>(path); };
  const std::vector<Case> cases{
      {"missing column", "X;Y;Z;Strati\n1;2;3;4\n", values, "read_value_points",
       "line 1: no column 'Value'"},
      {"not a number", "X;Y;Z;Value\n1;2;3;4\n1;2;three;4\n", values, "read_value_points",
       "line 3: 'three' is not a number"},
      {"field count", "X;Y;Z;Value\n1;2;3\n", values, "read_value_points",
       "line 2: 3 fields, expected 4"},
      {"nan value", "X;Y;Z;Value\n\n1;2;3;nan\n", values, "read_value_points",
       "line 3: column 'Value' is not a finite number (nan)"},
      {"out of range", "X;Y;Z;Value\n1;2;3;-1e400\n", values, "read_value_points",
       "line 2: '-1e400' is out of the range of a double"},
      {"long token", "X;Y;Z;Value\n1;2;3;" + std::string(500, 'x') + "\n", values,
       "read_value_points", "' (500 characters) is not a number"},
      {"negative weight", "X;Y;Z;Value;Weight\n1;2;3;4;-1\n", values, "read_value_points",
       "line 2: negative weight -1"},
      {"nan weight", "X;Y;Z;Value;Weight\n1;2;3;4;nan\n", values, "read_value_points",
       "line 2: column 'Weight' is not a finite number (nan)"},
      {"gradient column", "X;Y;Z;GX;GY\n1;2;3;4;5\n", gradients, "read_gradient_data",
       "line 1: no column 'GZ'"},
      {"zero tangent", "X;Y;Z;TX;TY;TZ\n1;2;3;1;0;0\n1;2;3;0;0;0\n", tangents,
       "read_tangential_data", "line 3: zero tangent vector"},
      {"infinite position", "X;Y;Z;GX;GY;GZ\ninf;2;3;4;5;6\n", gradients, "read_gradient_data",
       "line 2: column 'X' is not a finite number (inf)"},
      {"empty file", "", values, "read_value_points", "is empty"},
  };
  const TempDirectory directory;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const auto path = directory.write("bad.csv", test.content);
    const auto message = data_error_of([&] { test.read(path); });
    // rfind with position 0 matches only at the start, so the message must begin with "[function]
    // 'path'".
    EXPECT_EQ(message.rfind(std::string("[") + test.function + "] '" + path + "'", 0), 0u)
        << message;
    EXPECT_TRUE(contains(message, test.expected)) << message;
    // The message must stay under 200 characters, even with the 500-character token.
    EXPECT_LT(message.size(), 200u);
  }
}

TEST(CsvWriters, ConstraintsComeBackBitForBit) {
  const TempDirectory directory;
  // EXPECT_EQ compares doubles exactly, so values such as 550464.1 / 3, 7817886.000000001, 1e-300
  // and 1e20 must be written with every significant digit; -0. compares equal to 0., so its sign
  // is not checked.
  const std::vector<velta::ValuePoint<3>> points{
      {Point3D{{550464.1 / 3., 7817886.000000001, -8833.}}, 1. / 3., 0.1},
      {Point3D{{1e-300, -0., 1e20}}, -60., 2.}};
  velta::save_value_points(directory.file("p.csv"), points);
  const auto read = velta::read_value_points<3>(directory.file("p.csv"));
  ASSERT_EQ(read.size(), points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(read[i].position, points[i].position);
    EXPECT_EQ(read[i].value, points[i].value);
    EXPECT_EQ(read[i].weight, points[i].weight);
  }
  const std::vector<velta::VectorDatum<2>> vectors{
      {Point2D{{0.1, 0.2}}, velta::Vector2D{{1. / 3., -2.}}, 0.7}};
  // The same vectors go out once as gradients and once as tangents, and each file is read back by
  // its own reader.
  velta::save_gradient_data(directory.file("g.csv"), vectors);
  velta::save_tangential_data(directory.file("t.csv"), vectors);
  for (const auto& read_vectors : {velta::read_gradient_data<2>(directory.file("g.csv")),
                                   velta::read_tangential_data<2>(directory.file("t.csv"))}) {
    ASSERT_EQ(read_vectors.size(), 1u);
    EXPECT_EQ(read_vectors[0].position, vectors[0].position);
    EXPECT_EQ(read_vectors[0].vector, vectors[0].vector);
    EXPECT_EQ(read_vectors[0].weight, vectors[0].weight);
  }
  // The 2D gradient header, exactly 17 characters with the newline, must name X, Y, GX, GY and
  // Weight, separated by ';'.
  EXPECT_EQ(velta::test::file_content(directory.file("g.csv")).substr(0, 17), "X;Y;GX;GY;Weight\n");
}

TEST(CsvWriters, NonFiniteNumbersAreRefusedAndTheOldFileKept) {
  const TempDirectory directory;
  // The existing file content "kept" must survive the failed save.
  const auto path = directory.write("p.csv", "kept");
  const std::vector<velta::ValuePoint<2>> points{{Point2D{{0., 0.}}, 1., 1.},
                                                 {Point2D{{0., NAN}}, 1., 1.}};
  const auto message = data_error_of([&] { velta::save_value_points(path, points); });
  // The second item (index 1) holds the NaN, in its Y coordinate, and the message must name both.
  EXPECT_TRUE(contains(message, "[save_value_points] Item 1 has a non-finite Y (nan)")) << message;
  EXPECT_EQ(velta::test::file_content(path), "kept");
}

TEST(ConstraintsFromFiles, AreAddedInOrder) {
  // The library is initialized before any constraints manager is built.
  velta::ImplicitScalarFunctionLibrary::initialize();
  velta::DataConstraintsManager<2> constraints;
  // Each value point is {position, value, weight}; indices follow the order of the add calls, so
  // point 1 has value 3 and weight 4.
  velta::add_value_points<2>(constraints,
                             {{Point2D{{0., 0.}}, 1., 2.}, {Point2D{{1., 0.}}, 3., 4.}});
  velta::add_gradient_data<2>(constraints, {{Point2D{{0., 1.}}, velta::Vector2D{{0., 1.}}, 5.}});
  velta::add_tangential_data<2>(constraints, {{Point2D{{0., 2.}}, velta::Vector2D{{1., 0.}}, 6.}});
  ASSERT_EQ(constraints.nb_data_points(), 2u);
  EXPECT_EQ(constraints.data_point_value(1), 3.);
  EXPECT_EQ(constraints.data_point_weight(1), 4.);
  EXPECT_EQ(constraints.gradient_data_weight(0), 5.);
  EXPECT_EQ(constraints.tangential_data_direction(0), (velta::Vector2D{{1., 0.}}));
}

} // namespace

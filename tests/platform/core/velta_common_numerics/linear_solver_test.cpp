/*
 * Tests LinearSolver, a least-squares solver that takes sparse rows written coefficient by
 * coefficient and gives back one value per variable. A test builds a solver, can set options,
 * opens a system with create_system, adds coefficients and right-hand sides (repeated entries add
 * up), can shrink it with resize_nb_rows, sets start values, locks or positions, then calls solve
 * and reads variable() and statistics(). DenseSystem keeps a dense copy of the same rows: write()
 * feeds it into a solver and reference() solves it with Eigen, so each method can be checked
 * against one answer. Grid helpers build second-difference fits, including grids cut in two, to
 * compare methods and coarse spaces. Other tests cover stopping rules, progress callbacks,
 * cancelling, thrown errors and moves.
 */
#include <velta/numerics/linear_solver.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>
#include <velta/basic/logger.h>

namespace velta {
namespace {

using Method = LinearSolver::Method;

// A least-squares system kept densely, to be written into a LinearSolver and solved by a
// dense reference.
struct DenseSystem {
  // Rows are equations and columns are variables; it stays dense so a column-pivoted QR can give
  // the reference answer.
  Eigen::MatrixXd matrix;
  Eigen::VectorXd rhs;
  // One flag per variable: reference() keeps flagged variables at their start values, and write()
  // passes the flags to lock_variable.
  std::vector<bool> locked;
  // Start values given to set_variable; locked variables keep them and iterative methods start
  // from them.
  Eigen::VectorXd start;

  // Everything starts at zero and unlocked, so a variable no row touches has an all-zero column.
  DenseSystem(int nb_rows, int nb_variables)
      : matrix(Eigen::MatrixXd::Zero(nb_rows, nb_variables)), rhs(Eigen::VectorXd::Zero(nb_rows)),
        locked(nb_variables, false), start(Eigen::VectorXd::Zero(nb_variables)) {}

  // Unlocked variables minimising |matrix x − rhs|, locked ones at their start value.
  Eigen::VectorXd reference() const {
    // Ascending indices of the unlocked columns; position k in the reduced matrix maps back to
    // variable free[k].
    std::vector<int> free;
    for (int v = 0; v < matrix.cols(); ++v) {
      if (!locked[v]) free.push_back(v);
    }
    Eigen::VectorXd b = rhs;
    Eigen::MatrixXd reduced(matrix.rows(), static_cast<Eigen::Index>(free.size()));
    for (int v = 0; v < matrix.cols(); ++v) {
      // Locked variables are fixed, so their share moves to the right side: with row 2·x0 + x1 = 5
      // and x0 locked at 1, the reduced row reads x1 = 3.
      if (locked[v]) b -= matrix.col(v) * start[v];
    }
    for (std::size_t k = 0; k < free.size(); ++k) reduced.col(k) = matrix.col(free[k]);
    // The reduced system is overdetermined, so the column-pivoted QR solve gives its least-squares
    // solution.
    const Eigen::VectorXd solution = reduced.colPivHouseholderQr().solve(b);
    // Starts from start so locked entries come out unchanged and only free ones are overwritten.
    Eigen::VectorXd x = start;
    for (std::size_t k = 0; k < free.size(); ++k) x[free[k]] = solution[k];
    return x;
  }
};

// Random overdetermined system; every variable is in several rows so the solution is unique.
DenseSystem random_system(int nb_variables, int nb_rows, unsigned int seed) {
  // A fixed seed gives the same system on each call, so every method and lock case is compared on
  // one system.
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> value(-1., 1.);
  std::uniform_int_distribution<int> column(0, nb_variables - 1);
  DenseSystem system(nb_rows, nb_variables);
  for (int r = 0; r < nb_rows; ++r) {
    // Row r gets an entry in [1, 3] in column r % nb_variables; with 30 variables and 90 rows,
    // variable 7 gets one in rows 7, 37 and 67.
    system.matrix(r, r % nb_variables) += value(random) + 2.;
    // Four more entries in [-1, 1] in random columns; += lets a column drawn twice, or the
    // diagonal one, add up.
    for (int k = 0; k < 4; ++k) system.matrix(r, column(random)) += value(random);
    system.rhs[r] = value(random);
  }
  // Random start values make locked results differ from zero and give iterative methods a start
  // away from the answer.
  for (int v = 0; v < nb_variables; ++v) system.start[v] = value(random);
  return system;
}

// Writes the system row by row, each row's columns in reverse order and every coefficient split
// in two halves, as callers accumulating contributions do.
void write(const DenseSystem& system, LinearSolver& solver) {
  // The rows must be opened before any coefficient or right-hand side is added.
  solver.create_system(static_cast<unsigned int>(system.matrix.rows()));
  for (unsigned int r = 0; r < system.matrix.rows(); ++r) {
    // Reverse column order, so the solver may not assume entries arrive sorted.
    for (int c = static_cast<int>(system.matrix.cols()) - 1; c >= 0; --c) {
      const double a = system.matrix(r, c);
      // Only nonzero entries are written, as a sparse caller would do.
      if (a == 0.) continue;
      // A quarter and then three quarters: the result is right only if add_coefficient adds
      // duplicates, e.g. 0.5 + 1.5 for a = 2.
      solver.add_coefficient({r, static_cast<unsigned int>(c), 0.25 * a});
      solver.add_coefficient({r, static_cast<unsigned int>(c), 0.75 * a});
    }
    // A zero right side is never written, which relies on each row starting with a zero right
    // side.
    if (system.rhs[r] != 0.) solver.add_rhs(r, system.rhs[r]);
  }
  // Start values and locks go in after the rows; the solve must apply them whatever the order.
  for (unsigned int v = 0; v < system.matrix.cols(); ++v) {
    solver.set_variable(v, system.start[v]);
    if (system.locked[v]) solver.lock_variable(v);
  }
}

// Reads every variable into an Eigen vector so it can be compared with reference() or another
// solver.
Eigen::VectorXd values(const LinearSolver& solver) {
  Eigen::VectorXd x(solver.nb_variables());
  for (unsigned int v = 0; v < solver.nb_variables(); ++v) x[v] = solver.variable(v);
  return x;
}

// Only the method and tolerance are set; other options keep their defaults. The default 1e-12 is
// tight enough for the 1e-8 relative checks.
LinearSolver::Options with_method(Method method, double tolerance = 1e-12) {
  LinearSolver::Options options;
  options.method = method;
  options.tolerance = tolerance;
  return options;
}

// Pairs a method with a readable name for SCOPED_TRACE, since Method values print only as numbers.
struct MethodCase {
  const char* name;
  Method method;
};

// The six methods that the loops below run in turn.
const MethodCase ALL_METHODS[] = {
    {"automatic", Method::automatic},
    {"direct", Method::direct},
    {"jacobi_cg", Method::jacobi_cg},
    {"incomplete_cholesky_cg", Method::incomplete_cholesky_cg},
    {"multigrid_cg", Method::multigrid_cg},
    {"least_squares_cg", Method::least_squares_cg},
};

// Every method, with and without locks, must match the dense least-squares answer, report the
// method it really used and leave locked variables bit for bit at their start values.
TEST(LinearSolverLeastSquares, MatchesDenseSolutionWithAndWithoutLocks) {
  for (const MethodCase& method : ALL_METHODS) {
    for (const bool with_locks : {false, true}) {
      SCOPED_TRACE(std::string(method.name) + (with_locks ? " with locks" : " without locks"));
      // Seed 7 every time, so the twelve cases solve the same system.
      DenseSystem system = random_system(30, 90, 7);
      if (with_locks) {
        // The locks cover the first and last variables and two neighbours, so edges and adjacent
        // locks are both tried.
        for (const int v : {0, 5, 6, 29}) system.locked[v] = true;
      }
      LinearSolver solver(30);
      solver.set_options(with_method(method.method));
      write(system, solver);
      solver.solve();
      const Eigen::VectorXd expected = system.reference();
      // A relative bound, since the size of the answer depends on the random data.
      EXPECT_LT((values(solver) - expected).norm(), 1e-8 * expected.norm());
      // automatic must resolve to a concrete method, and statistics report that method.
      EXPECT_NE(solver.statistics().method, Method::automatic);
      for (const int v : {0, 5, 6, 29}) {
        if (with_locks) {
          // Exact equality: a locked variable must not be touched by the solve, not even by
          // rounding.
          EXPECT_EQ(solver.variable(v), system.start[v]);
        }
      }
    }
  }
}

// Default options here, with no set_options call, so the default method is checked against the
// dense answer as well.
TEST(LinearSolverLeastSquares, RowsInAnyOrderGiveTheSameSolution) {
  const DenseSystem system = random_system(20, 60, 11);
  LinearSolver in_order(20);
  write(system, in_order);
  in_order.solve();

  // Rows from last to first, each coefficient in two parts written on separate passes.
  LinearSolver shuffled(20);
  // Rows are written from last to first, over two passes of halves, so each coefficient and right
  // side is built from two separate writes.
  shuffled.create_system(60);
  for (int pass = 0; pass < 2; ++pass) {
    for (int r = 59; r >= 0; --r) {
      for (unsigned int c = 0; c < 20; ++c) {
        const double a = system.matrix(r, c);
        if (a != 0.) shuffled.add_coefficient({static_cast<unsigned int>(r), c, 0.5 * a});
      }
      // A zero right side is written here too, unlike write(), which adding zero must not change.
      shuffled.add_rhs(static_cast<unsigned int>(r), 0.5 * system.rhs[r]);
    }
  }
  for (unsigned int v = 0; v < 20; ++v) shuffled.set_variable(v, system.start[v]);
  shuffled.solve();
  // An absolute bound of 1e-10: both write orders must give one answer, not two close
  // least-squares answers.
  EXPECT_LT((values(shuffled) - values(in_order)).norm(), 1e-10);
  EXPECT_LT((values(in_order) - system.reference()).norm(), 1e-8);
}

TEST(LinearSolverLeastSquares, DuplicateCoefficientsAndRhsAddUp) {
  // Rows 2x = 6 and x = 5 written as 0.5x + 1.5x = 2 + 4 and 3x − 2x = 5: x = (2·6 + 5)/5.
  LinearSolver solver(1);
  solver.create_system(2);
  // The two halves sum to the coefficient 2 of row 0.
  solver.add_coefficient({0, 0, 0.5});
  solver.add_coefficient({0, 0, 1.5});
  solver.add_rhs(0, 2.);
  solver.add_rhs(0, 4.);
  // 3 − 2 gives the unit coefficient of row 1.
  solver.add_coefficient({1, 0, 3.});
  solver.add_coefficient({1, 0, -2.});
  solver.add_rhs(1, 5.);
  solver.solve();
  // The normal equation is (2·2 + 1·1)·x = 2·6 + 1·5, i.e. 5x = 17.
  EXPECT_NEAR(solver.variable(0), 17. / 5., 1e-12);
}

// resize_nb_rows must drop every row at or above the new count, including entries written out of
// order, and then refuse writes to the dropped rows.
TEST(LinearSolverLeastSquares, RowsBeyondResizeAreIgnored) {
  for (const bool write_after_resize : {false, true}) {
    SCOPED_TRACE(write_after_resize ? "written after resize" : "written before resize");
    LinearSolver solver(2);
    // Ten rows are opened but only some are written; rows that get no entries add nothing.
    solver.create_system(10);
    solver.add_coefficient({0, 0, 1.});
    solver.add_rhs(0, 1.);
    solver.add_coefficient({1, 1, 1.});
    solver.add_rhs(1, 2.);
    if (!write_after_resize) {
      // Contradicting rows, dropped by the resize below.
      solver.add_coefficient({2, 0, 1.});
      solver.add_rhs(2, 100.);
      solver.add_coefficient({4, 1, 5.});
      solver.add_coefficient({3, 1, 5.}); // out of order, also dropped
      solver.add_rhs(3, -100.);
    }
    // Had rows 2 and 3 been kept, x0 would be fitted to both 1 and 100, giving 50.5 instead of 1.
    solver.resize_nb_rows(2);
    EXPECT_EQ(solver.nb_rows(), 2u);
    if (write_after_resize) {
      // After the shrink, row 2 is out of range and is rejected as a data error.
      EXPECT_THROW(solver.add_coefficient({2, 0, 1.}), BrevanDataException);
    }
    solver.solve();
    // Only rows x0 = 1 and x1 = 2 remain, so both are met exactly.
    EXPECT_NEAR(solver.variable(0), 1., 1e-12);
    EXPECT_NEAR(solver.variable(1), 2., 1e-12);
  }
}

TEST(LinearSolverVariables, VariablesWithoutRowsKeepTheirStartingValue) {
  LinearSolver solver(4);
  // Before any set_variable call a variable reads zero.
  EXPECT_EQ(solver.variable(3), 0.);
  solver.set_variable(1, 7.);
  solver.set_variable(2, -3.);
  solver.set_variable(3, 4.);
  solver.create_system(2);
  solver.add_coefficient({0, 0, 2.});
  solver.add_rhs(0, 4.);
  solver.add_coefficient({1, 2, 1.});
  solver.add_coefficient({1, 2, -1.}); // cancels: variable 2 is in no row
  // A zero coefficient also leaves variable 3 outside every row.
  solver.add_coefficient({1, 3, 0.});
  solver.solve();
  // The one live row, 2·x0 = 4, gives x0 = 2.
  EXPECT_NEAR(solver.variable(0), 2., 1e-12);
  EXPECT_EQ(solver.variable(1), 7.);
  EXPECT_EQ(solver.variable(2), -3.);
  EXPECT_EQ(solver.variable(3), 4.);
  // Only variable 0 is counted as an unknown; the variables left untouched are not.
  EXPECT_EQ(solver.statistics().nb_unknowns, 1u);
}

// With every variable locked there is nothing to solve: the rows asking for 10 are ignored and the
// start values stay.
TEST(LinearSolverVariables, AllLockedSystemIsANoOp) {
  LinearSolver solver(3);
  solver.create_system(3);
  for (unsigned int v = 0; v < 3; ++v) {
    solver.add_coefficient({v, v, 1.});
    solver.add_rhs(v, 10.);
    // Distinct non-integer starts, so a value overwritten by the rows would show.
    solver.set_variable(v, v + 0.5);
    solver.lock_variable(v);
  }
  solver.solve();
  for (unsigned int v = 0; v < 3; ++v) EXPECT_EQ(solver.variable(v), v + 0.5);
  EXPECT_EQ(solver.statistics().nb_unknowns, 0u);
}

// Locking works before any system is open; unlock reverses it, and variables start unlocked.
TEST(LinearSolverVariables, LockAndUnlock) {
  LinearSolver solver(2);
  solver.lock_variable(1);
  EXPECT_TRUE(solver.is_locked(1));
  solver.unlock_variable(1);
  EXPECT_FALSE(solver.is_locked(1));
  EXPECT_FALSE(solver.is_locked(0));
}

// For each iterative method, a start at the exact answer must need no iteration, and a random
// start must need at least one.
TEST(LinearSolverVariables, IterationsStartFromTheSetValues) {
  for (const MethodCase& method : ALL_METHODS) {
    // direct and automatic are skipped; only the iterative methods are checked.
    if (method.method == Method::direct || method.method == Method::automatic) continue;
    SCOPED_TRACE(method.name);
    const DenseSystem system = random_system(25, 75, 3);
    const Eigen::VectorXd solution = system.reference();
    DenseSystem warm = system;
    // The warm copy differs from the system only in its start, which is the dense least-squares
    // answer.
    warm.start = solution;
    LinearSolver solver(25);
    solver.set_options(with_method(method.method, 1e-9));
    write(warm, solver);
    solver.solve();
    // The start already meets the 1e-9 tolerance, so the solve must stop before its first
    // iteration.
    EXPECT_EQ(solver.nb_iterations(), 0u);
    EXPECT_LT((values(solver) - solution).norm(), 1e-9);

    // The cold run shows that the zero count above comes from the start, not from a solver that
    // never iterates.
    LinearSolver cold(25);
    cold.set_options(with_method(method.method, 1e-9));
    write(system, cold);
    cold.solve();
    EXPECT_GT(cold.nb_iterations(), 0u);
  }
}

TEST(LinearSolverVariables, RankDeficientRowsStillGiveALeastSquaresSolution) {
  // Second differences alone: every linear function fits, the normal matrix is singular.
  for (const MethodCase& method : ALL_METHODS) {
    SCOPED_TRACE(method.name);
    LinearSolver solver(12);
    solver.set_options(with_method(method.method, 1e-10));
    solver.create_system(10);
    DenseSystem system(10, 12);
    for (unsigned int r = 0; r < 10; ++r) {
      for (unsigned int k = 0; k < 3; ++k) {
        // Row r is x_r − 2x_{r+1} + x_{r+2}; 10 rows on 12 variables leave at least a
        // two-dimensional null space.
        system.matrix(r, r + k) = k == 1 ? -2. : 1.;
        solver.add_coefficient({r, r + k, system.matrix(r, r + k)});
      }
      // sin(r) cannot be met exactly in general; only the least-squares condition is checked,
      // since the minimiser is not unique.
      system.rhs[r] = std::sin(r);
      solver.add_rhs(r, system.rhs[r]);
    }
    solver.solve();
    const Eigen::VectorXd x = values(solver);
    const Eigen::VectorXd normal_residual =
        system.matrix.transpose() * (system.matrix * x - system.rhs);
    EXPECT_LT(normal_residual.norm(), 1e-8);
    // A singular normal matrix must not produce NaN or infinity.
    EXPECT_TRUE(x.allFinite());
  }
}

// Plain grid: weighted second differences along every grid direction at interior nodes, and value
// rows interpolating the nodes at scattered points, as the modelling code builds them. A linear
// function is in the kernel of the second differences, so the fit reproduces it exactly.
template <int D>
struct GridCase {
  // Nodes per axis on the unit square or cube.
  int n;
  Method method;
  // When set, border nodes are locked at the exact linear values and only the interior is solved.
  bool lock_border;
};

// Stencil directions: one from each ± pair of the neighbour offsets, so 4 in 2D and (27 − 1) / 2 =
// 13 in 3D.
template <int D>
std::vector<std::array<int, D>> grid_directions() {
  if constexpr (D == 2) {
    return {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
  } else {
    return {{1, 0, 0}, {0, 1, 0},  {0, 0, 1}, {1, 1, 0},  {1, -1, 0}, {1, 0, 1},  {1, 0, -1},
            {0, 1, 1}, {0, 1, -1}, {1, 1, 1}, {1, 1, -1}, {1, -1, 1}, {1, -1, -1}};
  }
}

template <int D>
void check_linear_function_is_reproduced(const GridCase<D>& c) {
  const int n = c.n;
  // Spacing of n nodes over [0, 1]; n must be at least 2.
  const double h = 1. / (n - 1);
  int nb_nodes = 1;
  for (int d = 0; d < D; ++d) nb_nodes *= n;
  // The first coordinate varies fastest: i = p0 + n·p1 + n²·p2; node() inverts it.
  auto index = [n](const std::array<int, D>& p) {
    int i = 0;
    for (int d = D - 1; d >= 0; --d) i = i * n + p[d];
    return static_cast<unsigned int>(i);
  };
  auto node = [n](int i) {
    std::array<int, D> p{};
    for (int d = 0; d < D; ++d, i /= n) p[d] = i % n;
    return p;
  };
  // 0.3 + 1.5·x + 2.5·y (+ 3.5·z): every second difference and every interpolation reproduce it
  // exactly.
  auto linear = [](const std::array<double, D>& p) {
    double value = 0.3;
    for (int d = 0; d < D; ++d) value += (d + 1.5) * p[d];
    return value;
  };

  LinearSolver solver(static_cast<unsigned int>(nb_nodes));
  solver.set_options(with_method(c.method, 1e-10));
  const auto directions = grid_directions<D>();
  // 100 data points in 2D and 150 in 3D.
  const int nb_points = 50 * D;
  // An upper bound on the rows; resize_nb_rows trims it to what was written.
  solver.create_system(static_cast<unsigned int>(nb_nodes * directions.size() + nb_points));
  unsigned int row = 0;
  for (int i = 0; i < nb_nodes; ++i) {
    const auto p = node(i);
    bool interior = true;
    // Only interior nodes get stencils, so p ± direction stays on the grid for every direction.
    for (int d = 0; d < D; ++d) interior = interior && p[d] > 0 && p[d] < n - 1;
    if (!interior) continue;
    for (const auto& direction : directions) {
      auto before = p;
      auto after = p;
      double length2 = 0.;
      for (int d = 0; d < D; ++d) {
        before[d] -= direction[d];
        after[d] += direction[d];
        // length2 is the squared step length: h² along an axis, 2h² on a 2D diagonal, 3h² on a 3D
        // corner diagonal.
        length2 += direction[d] * direction[d] * h * h;
      }
      // Dividing by the squared step weights each row like a true second derivative, so long
      // diagonals count no more than axis steps.
      const double w = 0.1 / length2;
      solver.add_coefficient({row, index(after), w});
      // The row is w·(u(after) − 2u(p) + u(before)) = 0, which any linear function meets.
      solver.add_coefficient({row, static_cast<unsigned int>(i), -2. * w});
      solver.add_coefficient({row, index(before), w});
      ++row;
    }
  }
  std::mt19937 random(5);
  std::uniform_real_distribution<double> unit(0., 1.);
  for (int k = 0; k < nb_points; ++k) {
    std::array<double, D> point{};
    std::array<int, D> cell{};
    std::array<double, D> local{};
    for (int d = 0; d < D; ++d) {
      point[d] = unit(random);
      // The clamp keeps cell + 1 on the grid even if point / h rounds up to n − 1.
      cell[d] = std::min(static_cast<int>(point[d] / h), n - 2);
      // Local coordinates in [0, 1] within the cell, used as interpolation weights.
      local[d] = point[d] / h - cell[d];
    }
    // Each of the 2^D corners gets the product of its per-axis weights; in 2D with local (0.25,
    // 0.5), corner 0 gets 0.75 · 0.5 = 0.375, and all the weights sum to one.
    for (int corner = 0; corner < (1 << D); ++corner) {
      auto p = cell;
      double w = 1.;
      for (int d = 0; d < D; ++d) {
        const bool upper = (corner >> d) & 1;
        p[d] += upper;
        w *= upper ? local[d] : 1. - local[d];
      }
      solver.add_coefficient({row, index(p), w});
    }
    // Multilinear interpolation of a linear function is exact, so this right side agrees with the
    // exact nodal values.
    solver.add_rhs(row, linear(point));
    ++row;
  }
  // Trims the bound given to create_system down to the rows actually written.
  solver.resize_nb_rows(row);
  for (int i = 0; i < nb_nodes; ++i) {
    const auto p = node(i);
    bool border = false;
    for (int d = 0; d < D; ++d) border = border || p[d] == 0 || p[d] == n - 1;
    // Locked border nodes get exact values, so the interior must still reproduce the linear
    // function around them.
    if (c.lock_border && border) {
      std::array<double, D> x{};
      for (int d = 0; d < D; ++d) x[d] = p[d] * h;
      solver.set_variable(static_cast<unsigned int>(i), linear(x));
      solver.lock_variable(static_cast<unsigned int>(i));
    }
  }
  solver.solve();
  // Besides the answer, the solve must report that it converged.
  EXPECT_TRUE(solver.statistics().converged);
  // For these sizes automatic is expected to pick direct; any other method must be reported as
  // requested.
  EXPECT_EQ(solver.statistics().method, c.method == Method::automatic ? Method::direct : c.method);
  double max_error = 0.;
  for (int i = 0; i < nb_nodes; ++i) {
    const auto p = node(i);
    std::array<double, D> x{};
    for (int d = 0; d < D; ++d) x[d] = p[d] * h;
    max_error =
        std::max(max_error, std::abs(solver.variable(static_cast<unsigned int>(i)) - linear(x)));
  }
  // Checked at every node, locked ones included, against the exact linear values.
  EXPECT_LT(max_error, 1e-6);
}

// 2D: automatic at n = 24, multigrid at n = 56 with and without locked borders, and incomplete
// Cholesky at n = 40.
TEST(LinearSolverGrid, LinearFunctionIsReproducedIn2d) {
  const GridCase<2> cases[] = {
      {24, Method::automatic, false},
      {24, Method::automatic, true},
      {56, Method::multigrid_cg, false},
      {56, Method::multigrid_cg, true},
      {40, Method::incomplete_cholesky_cg, false},
  };
  for (const auto& c : cases) {
    // The method is printed as its integer value.
    SCOPED_TRACE(::testing::Message() << "n=" << c.n << " method=" << static_cast<int>(c.method)
                                      << " locked border=" << c.lock_border);
    check_linear_function_is_reproduced<2>(c);
  }
}

// 3D: automatic at n = 8, multigrid at n = 15, and Jacobi-preconditioned CG at n = 10.
TEST(LinearSolverGrid, LinearFunctionIsReproducedIn3d) {
  const GridCase<3> cases[] = {
      {8, Method::automatic, false},     {8, Method::automatic, true},
      {15, Method::multigrid_cg, false}, {15, Method::multigrid_cg, true},
      {10, Method::jacobi_cg, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "n=" << c.n << " method=" << static_cast<int>(c.method)
                                      << " locked border=" << c.lock_border);
    check_linear_function_is_reproduced<3>(c);
  }
}

// With direct_max_unknowns = 10, automatic must pick direct at 10 unknowns and multigrid_cg at 40,
// so a count equal to the limit still goes direct.
TEST(LinearSolverGrid, AutomaticMethodDependsOnSize) {
  LinearSolver::Options options;
  options.direct_max_unknowns = 10;
  for (const auto& [nb_variables, expected] :
       std::vector<std::pair<int, Method>>{{10, Method::direct}, {40, Method::multigrid_cg}}) {
    LinearSolver solver(static_cast<unsigned int>(nb_variables));
    solver.set_options(options);
    // Three rows per variable, so the solution is unique.
    write(random_system(nb_variables, 3 * nb_variables, 13), solver);
    solver.solve();
    EXPECT_EQ(solver.statistics().method, expected);
  }
}

// A grid cut in two along the plane x = 1/2, as a fault cuts a computation grid: the nodes of
// that plane exist twice, one copy per side, and no second difference crosses it. The right
// side's copies get no position (like ghost nodes), the left side's do. Data take a linear
// function plus a jump across the cut, so each side is fitted on its own.
template <int D>
std::vector<double> solve_cut_grid(int n, LinearSolver::CoarseSpace coarse_space) {
  // Index of the duplicated x-layer; for n = 64 it is 32, at x = 32/63, just right of 0.5.
  const int middle = n / 2;
  const double h = 1. / (n - 1);
  int nb_grid_nodes = 1;
  for (int d = 0; d < D; ++d) nb_grid_nodes *= n;
  // Nodes in one x-layer, n^(D−1): the number of extra right-side copies.
  int nb_plane = nb_grid_nodes / n;
  auto coordinates = [n](int i) {
    std::array<int, D> p{};
    for (int d = 0; d < D; ++d, i /= n) p[d] = i % n;
    return p;
  };
  auto index = [n](const std::array<int, D>& p) {
    int i = 0;
    for (int d = D - 1; d >= 0; --d) i = i * n + p[d];
    return i;
  };
  // Copy of a node seen from one side: the plane's right-side copies come after the grid.
  auto variable = [&](const std::array<int, D>& p, bool right) {
    // With x the fastest index, index(p) / n drops x and ranks p within its layer: n = 64, p =
    // (32, 5) gives 352 / 64 = 5, i.e. variable nb_grid_nodes + 5.
    if (right && p[0] == middle) return static_cast<unsigned int>(nb_grid_nodes + index(p) / n);
    return static_cast<unsigned int>(index(p));
  };
  auto truth = [](const std::array<double, D>& x) {
    // A unit jump right of x = 0.5 plus a quadratic: not in the kernel, so coarse spaces are
    // compared with each other and not with this function.
    double value = x[0] > 0.5 ? 1. : 0.;
    for (int d = 0; d < D; ++d) value += (d + 1.) * x[d] + 0.2 * x[d] * x[d];
    return value;
  };
  // Grid nodes first, then one copy per node of the middle layer.
  LinearSolver solver(static_cast<unsigned int>(nb_grid_nodes + nb_plane));
  LinearSolver::Options options;
  options.method = Method::multigrid_cg;
  options.coarse_space = coarse_space;
  options.tolerance = 1e-10;
  solver.set_options(options);
  // Only grid nodes get positions; the copies after nb_grid_nodes get none.
  for (int i = 0; i < nb_grid_nodes; ++i) {
    const auto p = coordinates(i);
    // Positions always take three coordinates; those past D stay zero.
    std::array<double, 3> position{};
    for (int d = 0; d < D; ++d) position[d] = p[d] * h;
    solver.set_variable_position(static_cast<unsigned int>(i), position);
  }
  const auto directions = grid_directions<D>();
  const int nb_points = 60 * D;
  solver.create_system(
      static_cast<unsigned int>(nb_grid_nodes * directions.size() * 2 + nb_points));
  unsigned int row = 0;
  for (int i = 0; i < nb_grid_nodes; ++i) {
    const auto p = coordinates(i);
    for (const auto& direction : directions) {
      auto before = p;
      auto after = p;
      bool inside = true;
      for (int d = 0; d < D; ++d) {
        before[d] -= direction[d];
        after[d] += direction[d];
        // Any stencil that fits on the grid is kept, border nodes included, unlike the
        // interior-only plain grid.
        inside = inside && before[d] >= 0 && before[d] < n && after[d] >= 0 && after[d] < n;
      }
      if (!inside) continue;
      // The x-range of the three stencil nodes decides which sides it belongs to.
      const int low = std::min({before[0], p[0], after[0]});
      const int high = std::max({before[0], p[0], after[0]});
      for (const bool right : {false, true}) {
        // The left copy takes stencils with high ≤ middle and the right copy those with low ≥
        // middle; one lying wholly in the middle layer is written once per side, and one that
        // crosses it is dropped.
        if (right ? low < middle : high > middle) continue;
        // One weight for all directions here, with no division by the step length.
        const double w = 0.1 / (h * h);
        solver.add_coefficient({row, variable(after, right), w});
        solver.add_coefficient({row, variable(p, right), -2. * w});
        solver.add_coefficient({row, variable(before, right), w});
        ++row;
      }
    }
  }
  std::mt19937 random(11);
  std::uniform_real_distribution<double> unit(0., 1.);
  for (int k = 0; k < nb_points; ++k) {
    std::array<double, D> point{};
    std::array<int, D> cell{};
    std::array<double, D> local{};
    for (int d = 0; d < D; ++d) {
      point[d] = unit(random);
      cell[d] = std::min(static_cast<int>(point[d] / h), n - 2);
      local[d] = point[d] / h - cell[d];
    }
    const bool right = point[0] > 0.5;
    // A point whose side disagrees with its cell column would interpolate nodes of the other side,
    // so it is skipped.
    if (right != (cell[0] >= middle)) continue; // cells astride the cut hold no data
    for (int corner = 0; corner < (1 << D); ++corner) {
      auto p = cell;
      double w = 1.;
      for (int d = 0; d < D; ++d) {
        const bool upper = (corner >> d) & 1;
        p[d] += upper;
        w *= upper ? local[d] : 1. - local[d];
      }
      // variable(p, right) sends corners on the middle layer to the copy of the point's side.
      solver.add_coefficient({row, variable(p, right), w});
    }
    solver.add_rhs(row, truth(point));
    ++row;
  }
  solver.resize_nb_rows(row);
  solver.solve();
  EXPECT_TRUE(solver.statistics().converged);
  EXPECT_EQ(solver.statistics().method, Method::multigrid_cg);
  // Statistics must report the requested coarse space, not a fallback.
  EXPECT_EQ(solver.statistics().coarse_space, coarse_space);
  std::vector<double> result(solver.nb_variables());
  for (unsigned int v = 0; v < solver.nb_variables(); ++v) result[v] = solver.variable(v);
  return result;
}

template <int D>
void check_coarse_spaces_agree(int n, LinearSolver::CoarseSpace other) {
  SCOPED_TRACE(::testing::Message()
               << D << "D, " << n << " nodes per axis, coarse space " << static_cast<int>(other));
  // The constant coarse space is the baseline the other space must agree with.
  const auto constant = solve_cut_grid<D>(n, LinearSolver::CoarseSpace::constant);
  const auto result = solve_cut_grid<D>(n, other);
  ASSERT_EQ(constant.size(), result.size());
  const auto [low, high] = std::minmax_element(constant.begin(), constant.end());
  double largest = 0.;
  for (std::size_t v = 0; v < constant.size(); ++v) {
    largest = std::max(largest, std::abs(constant[v] - result[v]));
  }
  // The bound scales with the range of the solution, so it does not depend on the size of the
  // data.
  EXPECT_LT(largest, 1e-5 * (*high - *low));
}

TEST(LinearSolverCoarseSpace, LinearAndConstantGiveTheSameSolutionOnCutGrids) {
  // The linear coarse space on a 64-node 2D cut grid and a 16-node 3D one.
  check_coarse_spaces_agree<2>(64, LinearSolver::CoarseSpace::linear);
  check_coarse_spaces_agree<3>(16, LinearSolver::CoarseSpace::linear);
}

// The geometric levels: 2D 128² has three levels above the direct solve, so the Krylov visits
// and the flexible CG run; an odd node count puts the last layer on an odd coordinate; the cut
// copies without positions are placed from their neighbours.
TEST(LinearSolverCoarseSpace, GridAndConstantGiveTheSameSolutionOnCutGrids) {
  check_coarse_spaces_agree<2>(128, LinearSolver::CoarseSpace::grid);
  check_coarse_spaces_agree<2>(101, LinearSolver::CoarseSpace::grid);
  check_coarse_spaces_agree<3>(24, LinearSolver::CoarseSpace::grid);
}

// A 2D grid fit with a few gradient rows weighing 30 times the curvature rows, as gradient data
// weigh on a fine grid: their nodes stay on every geometric level, and the result must still be
// the least-squares solution (the direct factorisation's), and found in about as many
// iterations as without those rows.
struct GradientFit {
  // One value per variable, in variable order.
  std::vector<double> values;
  // The iteration count from statistics, compared between runs.
  unsigned int iterations = 0;
};

GradientFit solve_with_gradient_rows(Method method, double gradient_weight) {
  // 129 nodes give 128 intervals, so h = 1/128.
  constexpr int N = 129;
  const double h = 1. / (N - 1);
  auto id = [](int x, int y) { return static_cast<unsigned int>(y * N + x); };
  LinearSolver solver(N * N);
  LinearSolver::Options options;
  options.method = method;
  options.coarse_space = LinearSolver::CoarseSpace::grid;
  solver.set_options(options);
  for (int y = 0; y < N; ++y) {
    // Nodes sit exactly on a lattice in the plane z = 0, which the grid coarse space builds on.
    for (int x = 0; x < N; ++x) solver.set_variable_position(id(x, y), {x * h, y * h, 0.});
  }
  const auto directions = grid_directions<2>();
  // Room for every stencil row plus the 200 value rows and 20 gradient rows.
  solver.create_system(static_cast<unsigned int>(directions.size()) * N * N + 1000);
  unsigned int row = 0;
  for (int y = 1; y + 1 < N; ++y) {
    for (int x = 1; x + 1 < N; ++x) {
      for (const auto& d : directions) {
        // 1/(h²·|d|²) scales each direction to a second derivative, as in the plain grid but
        // without its 0.1.
        const double w = 1. / (h * h * (d[0] * d[0] + d[1] * d[1]));
        solver.add_coefficient({row, id(x - d[0], y - d[1]), w});
        solver.add_coefficient({row, id(x, y), -2. * w});
        solver.add_coefficient({row, id(x + d[0], y + d[1]), w});
        ++row;
      }
    }
  }
  std::mt19937 random(3);
  // Up to N − 2, so the x + 1 of a gradient row stays on the grid.
  std::uniform_int_distribution<int> node(0, N - 2);
  for (int k = 0; k < 200; ++k) {
    const int x = node(random);
    const int y = node(random);
    solver.add_coefficient({row, id(x, y), 1.});
    // Value rows ask for y + 0.1·sin(6x) at random nodes.
    solver.add_rhs(row++, y * h + 0.1 * std::sin(6. * x * h));
  }
  // The value rows are drawn first, so runs with and without gradient rows share the same 200
  // value rows.
  for (int k = 0; gradient_weight > 0. && k < 20; ++k) {
    const int x = node(random);
    const int y = node(random);
    // weight already holds the 1/h², so the row reduces to (u(x+1) − u(x)) / h = 0.6·cos(6x), the
    // x-derivative of the value data, with the row scaled by gradient_weight / h².
    const double weight = gradient_weight / (h * h);
    solver.add_coefficient({row, id(x + 1, y), weight});
    solver.add_coefficient({row, id(x, y), -weight});
    solver.add_rhs(row++, weight * h * 0.6 * std::cos(6. * x * h));
  }
  solver.resize_nb_rows(row);
  solver.solve();
  EXPECT_TRUE(solver.statistics().converged);
  // The statistics must report the requested method, with no switch to another.
  EXPECT_EQ(solver.statistics().method, method);
  GradientFit fit;
  fit.iterations = solver.statistics().nb_iterations;
  for (unsigned int v = 0; v < solver.nb_variables(); ++v) fit.values.push_back(solver.variable(v));
  return fit;
}

// Three runs: multigrid without gradient rows as the iteration baseline, direct with them as the
// exact answer, and multigrid with them as the run checked.
TEST(LinearSolverCoarseSpace, GridLevelsKeepStrongRowsAccurate) {
  const GradientFit plain = solve_with_gradient_rows(Method::multigrid_cg, 0.);
  const GradientFit exact = solve_with_gradient_rows(Method::direct, 30.);
  const GradientFit grid = solve_with_gradient_rows(Method::multigrid_cg, 30.);
  const auto [low, high] = std::minmax_element(exact.values.begin(), exact.values.end());
  double largest = 0.;
  for (std::size_t v = 0; v < exact.values.size(); ++v) {
    largest = std::max(largest, std::abs(exact.values[v] - grid.values[v]));
  }
  // Accuracy within 1e-3 of the exact solution's range.
  EXPECT_LT(largest, 1e-3 * (*high - *low));
  // Strong rows may add at most 10 iterations over the plain fit.
  EXPECT_LE(grid.iterations, plain.iterations + 10);
}

// Positions off any lattice (or none at all) leave the grid coarse space nothing to build on:
// the solve falls back to constants per aggregate and says so.
TEST(LinearSolverCoarseSpace, GridFallsBackToConstantOffALattice) {
  constexpr int N = 80;
  for (const bool with_positions : {false, true}) {
    LinearSolver solver(N * N);
    LinearSolver::Options options;
    options.method = Method::multigrid_cg;
    options.coarse_space = LinearSolver::CoarseSpace::grid;
    solver.set_options(options);
    std::mt19937 random(5);
    // Offsets of up to ±0.3 spacing move every node off an integer lattice.
    std::uniform_real_distribution<double> jitter(-0.3, 0.3);
    if (with_positions) {
      for (int i = 0; i < N * N; ++i) {
        solver.set_variable_position(static_cast<unsigned int>(i),
                                     {i % N + jitter(random), i / N + jitter(random), 0.});
      }
    }
    // At most two second-difference rows per node, plus the corner rows.
    solver.create_system(2 * N * N + 1);
    unsigned int row = 0;
    for (int i = 0; i < N * N; ++i) {
      const int x = i % N;
      const int y = i / N;
      // Second differences along x only where both x-neighbours exist; the y rows follow the same
      // rule.
      if (x > 0 && x + 1 < N) {
        for (const auto& [column, value] : {std::pair{i - 1, 1.}, {i, -2.}, {i + 1, 1.}})
          solver.add_coefficient({row, static_cast<unsigned int>(column), value});
        ++row;
      }
      if (y > 0 && y + 1 < N) {
        for (const auto& [column, value] : {std::pair{i - N, 1.}, {i, -2.}, {i + N, 1.}})
          solver.add_coefficient({row, static_cast<unsigned int>(column), value});
        ++row;
      }
    }
    // The four corners are held at 0, 1, 2 and 3; the only other rows are second differences with
    // unit weights.
    for (const auto& [corner, value] :
         {std::pair{0, 0.}, {N - 1, 1.}, {N * (N - 1), 2.}, {N * N - 1, 3.}}) {
      solver.add_coefficient({row, static_cast<unsigned int>(corner), 1.});
      solver.add_rhs(row++, value);
    }
    solver.resize_nb_rows(row);
    solver.solve();
    EXPECT_TRUE(solver.statistics().converged);
    // Both the unpositioned and the jittered runs must report the constant coarse space.
    EXPECT_EQ(solver.statistics().coarse_space, LinearSolver::CoarseSpace::constant);
    // The bilinear function through the corners: second differences vanish on it.
    const double far = solver.variable(N * N - 1);
    // The far corner is held by its own value row, so it must come out near 3.
    EXPECT_NEAR(far, 3., 1e-3);
  }
}

TEST(LinearSolverCoarseSpace, BadPositionsThrowAndChangeNothing) {
  LinearSolver solver(3);
  // Variable 3 is out of range for three variables.
  EXPECT_THROW(solver.set_variable_position(3, {0., 0., 0.}), BrevanDataException);
  // A NaN coordinate is rejected like a bad index.
  EXPECT_THROW(solver.set_variable_position(0, {0., std::numeric_limits<double>::quiet_NaN(), 0.}),
               BrevanDataException);
  try {
    solver.set_variable_position(7, {0., 0., 0.});
  } catch (const BrevanDataException& e) {
    // The message must begin with the bracketed operation name.
    EXPECT_EQ(std::string(e.what()).rfind("[LinearSolver::set_variable_position] ", 0), 0u);
  }
}

// Each bad call must throw with the operation named first and leave the solver as it was: the
// system solved afterwards gives the same answer as one that never saw the bad call.
TEST(LinearSolverErrors, BadArgumentsThrowAndChangeNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct ErrorCase {
    const char* prefix;
    std::function<void(LinearSolver&)> call;
  };
  // Cases: row 3 and column 2 past a 3-row, 2-variable system, non-finite values, growing the rows
  // with resize, indices past two variables, a negative tolerance and a zero iteration limit.
  const ErrorCase cases[] = {
      {"[LinearSolver::add_coefficient] row",
       [](LinearSolver& s) {
         s.add_coefficient({3, 0, 1.});
       }},
      {"[LinearSolver::add_coefficient] column",
       [](LinearSolver& s) {
         s.add_coefficient({0, 2, 1.});
       }},
      {"[LinearSolver::add_coefficient] coefficient",
       [nan](LinearSolver& s) {
         s.add_coefficient({0, 0, nan});
       }},
      {"[LinearSolver::add_coefficient] coefficient",
       [inf](LinearSolver& s) {
         s.add_coefficient({1, 1, -inf});
       }},
      {"[LinearSolver::add_rhs] row", [](LinearSolver& s) { s.add_rhs(7, 1.); }},
      {"[LinearSolver::add_rhs] right-hand side", [inf](LinearSolver& s) { s.add_rhs(0, inf); }},
      {"[LinearSolver::resize_nb_rows]", [](LinearSolver& s) { s.resize_nb_rows(4); }},
      {"[LinearSolver::set_variable] variable", [](LinearSolver& s) { s.set_variable(2, 1.); }},
      {"[LinearSolver::set_variable] value", [nan](LinearSolver& s) { s.set_variable(0, nan); }},
      {"[LinearSolver::lock_variable] variable", [](LinearSolver& s) { s.lock_variable(5); }},
      {"[LinearSolver::unlock_variable] variable", [](LinearSolver& s) { s.unlock_variable(2); }},
      {"[LinearSolver::is_locked] variable", [](LinearSolver& s) { (void)s.is_locked(2); }},
      {"[LinearSolver::variable] variable", [](LinearSolver& s) { (void)s.variable(2); }},
      {"[LinearSolver::set_options] tolerance",
       [](LinearSolver& s) {
         LinearSolver::Options o;
         o.tolerance = -1.;
         s.set_options(o);
       }},
      {"[LinearSolver::set_options] max_iterations",
       [](LinearSolver& s) {
         LinearSolver::Options o;
         o.max_iterations = 0;
         s.set_options(o);
       }},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.prefix);
    LinearSolver solver(2);
    // A fresh solver each time, with rows x0 = 1 and 2·x1 = 6 written and row 2 left open for
    // after the bad call.
    solver.create_system(3);
    solver.add_coefficient({0, 0, 1.});
    solver.add_rhs(0, 1.);
    solver.add_coefficient({1, 1, 2.});
    solver.add_rhs(1, 6.);
    try {
      c.call(solver);
      ADD_FAILURE() << "no exception";
    } catch (const BrevanDataException& e) {
      // Each bad call must throw a data error whose message starts with its own prefix.
      EXPECT_EQ(std::string(e.what()).rfind(c.prefix, 0), 0u) << e.what();
    }
    // The row count is unchanged, even after the rejected resize to 4.
    EXPECT_EQ(solver.nb_rows(), 3u);
    // Row 2 asks x0 = 3; with row 0 the least-squares answer is (1 + 3) / 2 = 2, and 2·x1 = 6
    // gives 3.
    solver.add_coefficient({2, 0, 1.});
    solver.add_rhs(2, 3.);
    solver.solve();
    EXPECT_NEAR(solver.variable(0), 2., 1e-12);
    EXPECT_NEAR(solver.variable(1), 3., 1e-12);
  }
}

// Calls that need an open system must throw a BrevanException other than BrevanDataException, both
// before the first create_system and after a solve.
TEST(LinearSolverErrors, CallsWithoutAnOpenSystemThrow) {
  LinearSolver solver(2);
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"[LinearSolver::solve]", [&] { solver.solve(); }},
      {"[LinearSolver::add_coefficient]",
       [&] {
         solver.add_coefficient({0, 0, 1.});
       }},
      {"[LinearSolver::add_rhs]", [&] { solver.add_rhs(0, 1.); }},
      {"[LinearSolver::resize_nb_rows]", [&] { solver.resize_nb_rows(0); }},
  };
  // Round 0 runs before any system exists; round 1 runs after a full solve.
  for (int round = 0; round < 2; ++round) {
    for (const auto& [prefix, call] : cases) {
      SCOPED_TRACE(prefix);
      try {
        call();
        ADD_FAILURE() << "no exception";
      } catch (const BrevanDataException&) {
        ADD_FAILURE() << "a call in the wrong state is not a data error";
      } catch (const BrevanException& e) {
        EXPECT_EQ(std::string(e.what()).rfind(prefix, 0), 0u) << e.what();
      }
    }
    // The solve consumes the system: the same errors follow it.
    solver.create_system(1);
    solver.add_coefficient({0, 0, 1.});
    solver.add_rhs(0, 4.);
    solver.solve();
    // The one row x = 4 fixes the value exactly.
    EXPECT_EQ(solver.variable(0), 4.);
  }
}

// A move-constructed solver keeps the open system, the start values and the variable count.
TEST(LinearSolverObject, MovedSolverKeepsItsState) {
  LinearSolver solver(2);
  solver.set_variable(1, 9.);
  solver.create_system(1);
  solver.add_coefficient({0, 0, 2.});
  solver.add_rhs(0, 1.);
  LinearSolver moved(std::move(solver));
  moved.solve();
  // 2·x0 = 1 gives 0.5, and variable 1 is in no row, so it keeps its 9.
  EXPECT_NEAR(moved.variable(0), 0.5, 1e-12);
  EXPECT_EQ(moved.variable(1), 9.);
  EXPECT_EQ(moved.nb_variables(), 2u);
}

} // namespace
} // namespace velta

namespace velta {
namespace {

// A chain of second differences held by value rows on its first nodes only: the far end
// follows the data through a soft mode that moves with almost no residual, as a field far
// from its data does.
DenseSystem soft_chain(int nb_nodes, int nb_held) {
  // nb_nodes − 2 second-difference rows plus nb_held value rows; 120 and 6 give 124 rows on 120
  // variables.
  DenseSystem system(nb_nodes - 2 + nb_held, nb_nodes);
  for (int node = 1; node + 1 < nb_nodes; ++node) {
    system.matrix(node - 1, node - 1) = 1.;
    system.matrix(node - 1, node) = -2.;
    system.matrix(node - 1, node + 1) = 1.;
  }
  for (int k = 0; k < nb_held; ++k) {
    system.matrix(nb_nodes - 2 + k, k) = 1.;
    // The held values 0, 0.51, 1.04, … are slightly curved, so even the held rows are met only in
    // least squares.
    system.rhs[nb_nodes - 2 + k] = 0.5 * k + 0.01 * k * k;
  }
  return system;
}

// Largest error over all variables.
double largest_error(const LinearSolver& solver, const Eigen::VectorXd& expected) {
  return (values(solver) - expected).cwiseAbs().maxCoeff();
}

// With solution_tolerance 0 the residual alone stops the solve and the far end stays wrong; with
// 1e-6 the solve must go on until the relative change of the unknowns drops below that bound.
TEST(LinearSolverStopping, IterationsGoOnUntilTheSolutionHasSettled) {
  const DenseSystem system = soft_chain(120, 6);
  const Eigen::VectorXd expected = system.reference();
  const double range = expected.maxCoeff() - expected.minCoeff();
  double residual_only = 0.;
  for (const double solution_tolerance : {0., 1e-6}) {
    SCOPED_TRACE(solution_tolerance);
    LinearSolver solver(system.matrix.cols());
    // Jacobi-preconditioned CG at a loose residual tolerance of 1e-4.
    LinearSolver::Options options = with_method(Method::jacobi_cg, 1e-4);
    options.solution_tolerance = solution_tolerance;
    solver.set_options(options);
    write(system, solver);
    solver.solve();
    EXPECT_TRUE(solver.statistics().converged);
    if (solution_tolerance == 0.) {
      residual_only = largest_error(solver, expected);
      // What the rule is for: the residual is met while the far end is still well off.
      EXPECT_GT(residual_only, 0.1 * range);
    } else {
      EXPECT_LT(largest_error(solver, expected), 1e-4 * range);
      // The solution rule must also improve the far end at least a hundredfold over the
      // residual-only stop.
      EXPECT_LT(largest_error(solver, expected), 0.01 * residual_only);
      // The statistics must report the change that met the rule.
      EXPECT_LE(solver.statistics().relative_solution_change, 1e-6);
    }
  }
}

// A start that already meets the residual (here the residual-only solution, far from the
// answer) must still be iterated until the unknowns settle, as a coarse solution interpolated
// onto a fine grid is.
TEST(LinearSolverStopping, StartMeetingTheResidualStillIteratesUntilSettled) {
  const DenseSystem system = soft_chain(120, 6);
  const Eigen::VectorXd expected = system.reference();
  const double range = expected.maxCoeff() - expected.minCoeff();
  LinearSolver solver(system.matrix.cols());
  LinearSolver::Options options = with_method(Method::jacobi_cg, 1e-4);
  options.solution_tolerance = 0.;
  solver.set_options(options);
  write(system, solver);
  solver.solve();
  // Guards the premise: the residual-only run must leave the far end well off.
  ASSERT_GT(largest_error(solver, expected), 0.1 * range);

  // The residual-only answer, kept as the start for the second solve.
  const Eigen::VectorXd start = values(solver);
  options.solution_tolerance = 1e-6;
  solver.set_options(options);
  // write() opens the system again and resets every start value to system.start, so the stored
  // start is set after it.
  write(system, solver);
  for (unsigned int v = 0; v < solver.nb_variables(); ++v) solver.set_variable(v, start[v]);
  solver.solve();
  EXPECT_TRUE(solver.statistics().converged);
  // The start already meets the residual, so at least one iteration shows the solution rule ran.
  EXPECT_GT(solver.nb_iterations(), 0u);
  EXPECT_LT(largest_error(solver, expected), 1e-4 * range);
}

TEST(LinearSolverProgress, CallbackSeesEveryIterationAndTheLoggerAFewLines) {
  std::vector<LinearSolver::Progress> seen;
  std::vector<std::string> lines;
  // The logger level and sink are global, so both are saved here and restored after the solve.
  const Logger::Level level = Logger::level();
  Logger::set_level(Logger::Level::info);
  const auto previous_sink = Logger::set_sink(
      [&lines](Logger::Level, std::string_view message) { lines.emplace_back(message); });
  LinearSolver solver(120);
  LinearSolver::Options options = with_method(Method::jacobi_cg, 1e-8);
  // Every Progress is stored; returning true lets the solve go on.
  options.progress = [&seen](const LinearSolver::Progress& progress) {
    seen.push_back(progress);
    return true;
  };
  // A tiny log interval makes each iteration log a line.
  options.log_interval_seconds = 1e-9;
  solver.set_options(options);
  write(soft_chain(120, 6), solver);
  solver.solve();
  Logger::set_sink(previous_sink);
  Logger::set_level(level);

  // One callback per iteration, numbered from 1, each reporting all 120 unknowns.
  ASSERT_EQ(seen.size(), solver.statistics().nb_iterations);
  for (std::size_t k = 0; k < seen.size(); ++k) {
    EXPECT_EQ(seen[k].iteration, k + 1);
    EXPECT_EQ(seen[k].nb_unknowns, 120u);
  }
  // The last progress report carries the final relative residual exactly.
  EXPECT_EQ(seen.back().relative_residual, solver.statistics().relative_residual);
  // Setup, every iteration (the interval is tiny here) and the end, in that order.
  ASSERT_EQ(lines.size(), seen.size() + 2);
  EXPECT_EQ(lines.front().rfind("Linear solver: normal equations and preconditioner of 120 "
                                "unknowns ready after ",
                                0),
            0u)
      << lines.front();
  EXPECT_EQ(lines[1].rfind("Linear solver: iteration 1 of at most 10000 on 120 unknowns, "
                           "relative residual ",
                           0),
            0u)
      << lines[1];
  EXPECT_EQ(lines.back().rfind("Linear solver: converged after ", 0), 0u) << lines.back();
}

// A callback that returns false must make every listed method, direct included, throw a
// BrevanException that is not a data error and leave each variable at its start value.
TEST(LinearSolverProgress, CancellingThrowsAndKeepsTheVariables) {
  for (const MethodCase& method : ALL_METHODS) {
    SCOPED_TRACE(method.name);
    const DenseSystem system = soft_chain(120, 6);
    LinearSolver solver(120);
    LinearSolver::Options options = with_method(method.method, 1e-8);
    options.progress = [](const LinearSolver::Progress&) { return false; };
    solver.set_options(options);
    write(system, solver);
    try {
      solver.solve();
      ADD_FAILURE() << "no exception";
    } catch (const BrevanDataException&) {
      ADD_FAILURE() << "a cancel is no data error";
    } catch (const BrevanException& exception) {
      EXPECT_EQ(
          std::string(exception.what()).rfind("[LinearSolver::solve] The solve was cancelled", 0),
          0u)
          << exception.what();
    }
    // Exact equality: a cancelled solve must not write partial results.
    EXPECT_EQ(values(solver), system.start);
  }
}

} // namespace
} // namespace velta

#pragma once

/// Every public workflow: surfaces and models built from data in one call each. Link
/// velta::implicit_workflows, and start its library once before the first workflow.
///
///  #include <velta/implicit.h>           // readers and writers of meshes
///  #include <velta/implicit/workflows.h>
///
///  velta::ImplicitWorkflowsLibrary::initialize(); // once per process, any thread
///  velta::ClosedSurfacesFromCurves salt;            // a body from its contours
///  salt.add_closed_curve_data(*velta::read_gocad_pline<3>("contours.pl"), 50. /* spacing */,
///                             1. /* weight */);
///  const auto surfaces = salt.build(velta::ImplicitationParameters{}); // closed surfaces
///  velta::save_tsurf(*surfaces.front(), "salt.ts", "salt");
///
/// The others: SingleSurfaceFromVertices (one surface through points and curves),
/// BoxModelFromTopography (a box model under a topography), ImplicitModelFromStructuralModel and
/// ImplicitModelFromSolid (implicit geological models), and the cross-section extraction of
/// such models along a plane or an axis.

#include <velta/implicit/scalar_function/implicitation_parameters.h>
#include <velta/implicit/workflows/box_model/box_model_from_topography.h>
#include <velta/implicit/workflows/closed_surfaces/closed_surfaces_from_curves.h>
#include <velta/implicit/workflows/cross_section/cross_section_extraction.h>
#include <velta/implicit/workflows/implicit_model/implicit_model_from_solid.h>
#include <velta/implicit/workflows/implicit_model/implicit_model_from_structural_model.h>
#include <velta/implicit/workflows/implicit_workflows_library.h>
#include <velta/implicit/workflows/single_surface/single_surface_from_vertices.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/point_set.h>
#include <velta/mesh/triangulated_surface.h>

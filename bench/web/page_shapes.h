// Pages of one shape written over and over: the shapes that once made reading a page grow
// with its square, and the shapes that stretch the tree builder's rules. Shared by the
// programs that read them and that load them into a web view, so both time the same pages.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace webbench {

struct Shape {
  const char* name;
  const char* start;  // written once, before the units
  const char* unit;   // written as often as it fits
};

// Elements the reader drops with all they hold, never closed: each opens inside the one
// before (the list's items end each other).
inline const std::vector<Shape>& HidingShapes() {
  static const std::vector<Shape> shapes = {
      {"i_hidden", "", "<i hidden>"},
      {"div_hidden", "", "<div hidden>"},
      {"b_display_none", "", "<b style=display:none>"},
      {"li_hidden", "<ul>", "<li hidden>x"},
  };
  return shapes;
}

//   p              <p>x
//   b_open         <b>x, formatting elements nested and never closed
//   a_open         <a href=h>y, links never closed (each ends the one before)
//   b_p            <b><p>x, a bold reopened in each paragraph and closed by the next
//   i4_reopened    <p><i id=1><i id=2><i id=3><i id=4></p>x: four formatting elements
//                  reopened for every text
//   misnested      <div><b><div>x</b>, the adoption agency moving each block
//   table_nested   <table><tr><td>, tables nested in cells
//   table_stray    <table>x<tr>y, text astray before each table
//   td_open        <td>x, cells never closed, in one table
//   select_options <select><option>o, selects and options never closed
//   svg_nested     <svg><g>, svg nested
//   custom         <my-el>x, custom elements nested
inline const std::vector<Shape>& TreeShapes() {
  static const std::vector<Shape> shapes = {
      {"p", "", "<p>x"},
      {"b_open", "", "<b>x"},
      {"a_open", "", "<a href=h>y"},
      {"b_p", "", "<b><p>x"},
      {"i4_reopened", "", "<p><i id=1><i id=2><i id=3><i id=4></p>x"},
      {"misnested", "", "<div><b><div>x</b>"},
      {"table_nested", "", "<table><tr><td>"},
      {"table_stray", "", "<table>x<tr>y"},
      {"td_open", "<table><tr>", "<td>x"},
      {"select_options", "", "<select><option>o"},
      {"svg_nested", "", "<svg><g>"},
      {"custom", "", "<my-el>x"},
  };
  return shapes;
}

// The shape's start, then its unit as many times as fit within `bytes`.
inline std::string ShapePage(const Shape& shape, std::size_t bytes) {
  std::string page = shape.start;
  const std::string unit = shape.unit;
  if (page.size() >= bytes) return page;
  const std::size_t times = (bytes - page.size()) / unit.size();
  page.reserve(page.size() + unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) page += unit;
  return page;
}

}  // namespace webbench

#pragma once
// How a take that records two sources puts them into its file(s).
enum class SourceLayout {
  Mix,    // both summed at their levels into the take's channels
  Split,  // the first source left, the second right
  Files,  // each into a file of its own, side by side
};

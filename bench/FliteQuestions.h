#pragma once

// The interviewer's questions the question-to-card benchmarks have flite speak, each with the
// cue that brings its card up.
namespace quillet::bench {

struct QuestionText {
    const char* spoken;
    const char* cue;
};

inline constexpr QuestionText kQuestions[] = {
    {"Something broke in production at night and nobody else was around to help you.",
     "broke in production"},
    {"Tell me about a time you disagreed with your manager about a deadline.",
     "disagreed with your manager"},
    {"What is your greatest weakness and what are you doing about it?", "greatest weakness"},
    {"Why do you want to work here rather than at a much larger company?", "want to work here"},
    {"Walk me through your resume from your first job until today.", "your resume"},
    {"Describe a project you led from the first day to the launch.", "project you led"},
    {"Where do you see yourself in five years?", "five years"},
    {"How do you handle conflict within your team?", "handle conflict"},
};

} // namespace quillet::bench

#pragma once

// The run's one random generator.
// Seeds the generator from the time of day.
void Randomize();
// A uniform draw from 0 to n - 1; 0 when n is 0 or less.
int Random(int n);
// What the next Random(n) will give, without taking it.
int PeekRandom(int n);

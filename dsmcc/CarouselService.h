#pragma once
// Stand-in until the carousel model exists: one data-broadcast service.

class CCarouselService {};

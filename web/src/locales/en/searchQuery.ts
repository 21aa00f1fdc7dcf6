export const searchQuery = {
  'searchQuery.composer.pending': 'Waiting to search',
  'searchQuery.composer.searching': 'Searching…',
  'searchQuery.composer.done': 'Searched',
  'searchQuery.composer.failed': 'Search failed',
  'searchQuery.composer.untitled': 'Search',
} as const;

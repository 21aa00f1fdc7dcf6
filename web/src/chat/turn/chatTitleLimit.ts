/** The longest title a chat takes, in characters; a rename over it is refused. */
export const TITLE_MAX = 72;
